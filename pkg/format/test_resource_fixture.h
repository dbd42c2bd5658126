/*
 * Fills one compiled TestResource with fixed values, so that its printed form can be compared byte
 * for byte with stored output. FullTestResource sets the fields in turn and uses FillNested to
 * give four nested messages the same content. Changing a value here means changing the golden
 * output too.
 */
#pragma once
// A TestResource with every field populated, for the golden outputs.
#include "gateway/test_resource.pb.h"

namespace format_testing {

inline void FillNested(gateway::TestResource::NestedMessage* n) {
  n->set_baz("b");
  n->set_qux("q");
  n->set_quux("qu");
  n->set_quuz("quz");
  n->set_corge("c");
  n->mutable_grault()->set_garply("g");
  n->mutable_grault()->set_waldo("w");
  n->mutable_grault()->set_fred("f");
}

inline gateway::TestResource FullTestResource() {
  gateway::TestResource r;
  r.set_name("accounts/a/testResources/t");
  r.set_f2(1234.5678);
  r.set_f3(0.5f);
  r.set_f4(-4);
  r.set_f5(5);
  r.set_f6(6);
  r.set_f7(7);
  r.set_f8(-8);
  r.set_f9(9);
  r.set_f10(10);
  r.set_f11(11);
  r.set_f12(-12);
  r.set_f13(13);
  r.set_f14(true);
  r.set_f15("hello world");
  // Prints as 2023-11-14T22:13:20Z in UTC.
  r.mutable_f16()->set_seconds(1700000000);
  r.set_f18(gateway::TestResource::ONE);
  r.set_f19(gateway::ONE);
  r.mutable_f20()->set_foo("x");
  r.mutable_f21()->set_bar("y");
  r.mutable_f22()->set_year(2024);
  r.mutable_f22()->set_month(2);
  // 29 February is a valid day because 2024 is a leap year.
  r.mutable_f22()->set_day(29);
  r.set_f23("api");
  r.set_f24("imm");
  r.set_f25("out");
  r.set_f26("dep");
  r.set_f27("req");
  FillNested(r.mutable_f28());
  FillNested(r.mutable_f29());
  FillNested(r.mutable_f30());
  FillNested(r.mutable_f31());
  return r;
}

}  // namespace format_testing
