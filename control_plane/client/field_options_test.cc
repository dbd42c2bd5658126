/*
 * Checks the field annotation readers on a fixture message, nested types included, and on schema
 * messages looked up by name. The fixture test walks a table of expected flags and then looks
 * closer at a field with two behaviours. The schema test supplies the positive cases the fixture
 * lacks: show-if-zero, sensitivity and the visibility text.
 */
#include "control_plane/client/field_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/test_resource.pb.h"

namespace client {
namespace {

namespace pb = google::protobuf;

// One row per field of the fixture whose annotations the printers and the editor
// read; everything not listed reads as plain.
TEST(FieldOptions, FixtureAnnotations) {
  // The rows fill these members by position, so swapping two of the flags here would change what
  // every row expects without a compile error.
  struct Row {
    const pb::Descriptor* message;
    const char* field;
    bool api_only, immutable, output_only, deprecated;
  };
  const auto* top = gateway::TestResource::descriptor();
  const auto* nested = gateway::TestResource::NestedMessage::descriptor();
  const auto* inner = gateway::TestResource::NestedMessage::InnerNested::descriptor();
  const Row rows[] = {
      {top, "name", false, false, false, false},  // this resource alone leaves its name plain
      {top, "f23", true, false, false, false},        {top, "f24", false, true, false, false},
      {top, "f25", false, false, true, false},        {top, "f26", false, false, false, true},
      {top, "f27", false, true, false, false},        {top, "f28", false, false, false, false},
      {top, "f29", true, false, false, false},        {top, "f30", false, true, false, false},
      {top, "f31", false, false, true, false},        {nested, "baz", false, false, false, false},
      {nested, "qux", true, false, false, false},     {nested, "quux", false, true, false, false},
      {nested, "quuz", false, false, true, false},    {nested, "corge", false, false, false, true},
      {nested, "grault", false, false, false, false}, {inner, "garply", false, false, false, false},
      {inner, "waldo", true, false, false, false},    {inner, "fred", false, true, false, false},
  };
  for (const auto& r : rows) {
    const auto* f = r.message->FindFieldByName(r.field);
    // The checks below dereference f, so a missing field must end the test here; ASSERT_NE returns
    // from the test body, where EXPECT_NE would go on.
    ASSERT_NE(f, nullptr) << r.field;
    EXPECT_EQ(IsApiOnly(*f), r.api_only) << r.field;
    EXPECT_EQ(IsImmutable(*f), r.immutable) << r.field;
    EXPECT_EQ(IsOutputOnly(*f), r.output_only) << r.field;
    EXPECT_EQ(f->options().deprecated(), r.deprecated) << r.field;
    EXPECT_FALSE(ShowIfZero(*f)) << r.field;
    EXPECT_FALSE(IsSensitive(*f)) << r.field;
    EXPECT_EQ(VisibilityRestriction(*f), "") << r.field;
  }
  // f27 carries two behaviours; the second must not hide the first.
  const auto* f27 = top->FindFieldByName("f27");
  // The table has a column for immutable but none for REQUIRED, so both entries are checked here;
  // OPTIONAL shows that a behaviour the field does not carry is not reported.
  EXPECT_TRUE(HasFieldBehavior(*f27, google::api::REQUIRED));
  EXPECT_TRUE(HasFieldBehavior(*f27, google::api::IMMUTABLE));
  EXPECT_FALSE(HasFieldBehavior(*f27, google::api::OPTIONAL));
}

TEST(FieldOptions, SchemaAnnotations) {
  const auto* pool = pb::DescriptorPool::generated_pool();
  const auto* deployment = pool->FindMessageTypeByName("gateway.Deployment");
  const auto* forker = pool->FindMessageTypeByName("gateway.TrafficForker");
  // Finding the messages by name lets the test build without the serving schema's headers; without
  // its descriptors it skips at run time.
  if (!deployment || !forker) GTEST_SKIP() << "serving schema not in this build";
  const auto* min_replicas = deployment->FindFieldByName("min_replica_count");
  ASSERT_NE(min_replicas, nullptr);
  EXPECT_TRUE(ShowIfZero(*min_replicas));
  const auto* name = deployment->FindFieldByName("name");
  // Both behaviours sit on one field, so each reader must find its own entry in the same list.
  EXPECT_TRUE(IsOutputOnly(*name));
  EXPECT_TRUE(IsImmutable(*name));
  const auto* created_by = deployment->FindFieldByName("created_by");
  ASSERT_NE(created_by, nullptr);
  EXPECT_EQ(VisibilityRestriction(*created_by), "OWNER_ONLY");
  const auto* api_key = forker->FindFieldByName("api_key");
  ASSERT_NE(api_key, nullptr);
  EXPECT_EQ(VisibilityRestriction(*api_key), "INTERNAL");
  EXPECT_TRUE(IsSensitive(*api_key));
}

}  // namespace
}  // namespace client
