// Facts of the serving schema files that printers, the editor, flag parsing
// and the JSON readers rely on: declaration orders, explicit presence,
// oneofs, enum gaps and deprecated values, retired numbers, odd JSON names
// and credential marks.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "control_plane/protos/tests/schema_lookup.h"
#include "gateway/cluster.pb.h"
#include "gateway/deployed_model.pb.h"
#include "gateway/deployment.pb.h"
#include "gateway/deployment_experiment.pb.h"
#include "gateway/deployment_shape_version.pb.h"
#include "gateway/deployment_template.pb.h"
#include "gateway/options.pb.h"
#include "gateway/router.pb.h"
#include "gateway/traffic_generator.pb.h"
#include "google/api/visibility.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using schema_test::FieldNumbers;
using schema_test::File;
using schema_test::ForEachMessage;
using schema_test::Message;
using schema_test::Pool;

// Every schema file of the serving resources.
const std::vector<std::string>& ServingFiles() {
  // Built once on the first call and shared by reference afterwards. The presence, oneof,
  // zero-mark and credential tests walk just the files named here, so a new serving schema file
  // stays outside those checks until it is added.
  static const std::vector<std::string> files = {
      "gateway/cluster.proto",
      "gateway/deployed_model.proto",
      "gateway/deployment.proto",
      "gateway/deployment_experiment.proto",
      "gateway/deployment_replica_event.proto",
      "gateway/deployment_shape.proto",
      "gateway/deployment_shape_version.proto",
      "gateway/deployment_shard.proto",
      "gateway/deployment_template.proto",
      "gateway/generic_deployment.proto",
      "gateway/generic_deployment_type.proto",
      "gateway/generic_deployment_type_version.proto",
      "gateway/inference_log.proto",
      "gateway/reclaimed_capacity_record.proto",
      "gateway/reservation.proto",
      "gateway/reservation_shard.proto",
      "gateway/reservation_usage.proto",
      "gateway/router.proto",
      "gateway/traffic_forker.proto",
      "gateway/traffic_generator.proto",
  };
  return files;
}

// Text, flag and JSON output follow declaration order, so these messages
// must keep their fields out of number order exactly as declared.
TEST(ServingSchemaTest, FieldsKeepTheirDeclarationOrder) {
  // Position in each list is the declaration position and the value is the wire number:
  // AutoscalingPolicy's {3, 2, 1, 4, 5} says that the field numbered 3 is declared first. Sorting
  // a row would defeat the test, and a new field must be inserted where the schema declares it.
  const std::map<std::string, std::vector<int>> cases = {
      {"gateway.Deployment",
       {1,  2,  8,  3,  56, 54, 61, 29, 5,  6,  64, 13, 14, 88, 15,
        35, 38, 18, 42, 43, 46, 24, 26, 19, 25, 20, 52, 49, 27, 34,
        50, 30, 31, 32, 44, 33, 48, 53, 57, 39, 40, 68, 51, 55, 58,
        67, 60, 66, 63, 65, 69, 71, 73, 74, 75, 76, 77, 78, 79, 83,
        80, 81, 82, 87, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98}},
      {"gateway.AutoscalingPolicy", {3, 2, 1, 4, 5}},
      {"gateway.CreateDeploymentRequest", {1, 2, 5, 6, 7, 8, 9, 10, 11}},
      {"gateway.DeploymentShape",
       {1,  2,  3,  4,  5,  6,  7,  8,  30, 31, 9,  10, 11, 12, 13, 14, 15,
        16, 33, 17, 18, 19, 20, 34, 21, 22, 23, 24, 25, 26, 27, 28, 29, 32}},
      {"gateway.DeploymentTemplate",
       {1,  2,  3,  4,  5,  6,  7,  8,  9,  25, 26, 10, 16, 11, 12, 13, 14,
        15, 27, 20, 29, 21, 23, 24, 30, 31, 33, 34, 36, 37, 35, 38, 39, 40}},
      {"gateway.DeployedModel",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 19, 17, 18, 15}},
      {"gateway.DeploymentExperiment",
       {1, 20, 21, 22, 6, 4, 5, 7, 8, 9, 10, 11, 12}},
      {"gateway.TrafficGenerator",
       {1,  4,  5,  7,  8,  9,  10, 11, 12, 13, 14, 15,
        16, 17, 18, 19, 20, 21, 22, 23, 27, 24, 25, 26}},
      {"gateway.Reservation", {1, 2, 3, 4, 5, 13, 15, 6, 7, 8, 9, 12, 14, 16}},
      {"gateway.Cluster", {1, 6, 9, 7, 3, 10, 5, 8, 13, 14}},
      {"gateway.EksCluster", {9, 1, 2, 3, 8, 12, 13, 14, 15}},
  };
  // A missing message ends the whole test, because the next line dereferences the pointer; a wrong
  // order is only recorded, so the remaining messages are still compared.
  for (const auto& [name, numbers] : cases) {
    const Descriptor* d = Message(name);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(FieldNumbers(*d), numbers) << name;
  }
}

// A template, a KLD result and a traffic generator record which values were
// given at all; every other serving field has implicit presence.
TEST(ServingSchemaTest, ExplicitPresenceCountsPerFile) {
  // Files left out of this map are expected to hold no such field at all, which covers 17 of the
  // 20 serving files.
  const std::map<std::string, int> expected = {
      {"gateway/deployment_template.proto", 24},
      {"gateway/deployment_shape_version.proto", 10},
      {"gateway/traffic_generator.proto", 2},
  };
  for (const std::string& name : ServingFiles()) {
    const FileDescriptor* f = File(name);
    ASSERT_NE(f, nullptr);
    int count = 0;
    // The keyword is counted rather than presence itself: submessage fields and members of real
    // oneofs also track presence, but without being written as optional, and counting them would
    // swamp the numbers above.
    ForEachMessage(f, [&](const Descriptor* d) {
      for (int i = 0; i < d->field_count(); ++i) {
        if (d->field(i)->has_optional_keyword()) ++count;
      }
    });
    auto it = expected.find(name);
    EXPECT_EQ(count, it == expected.end() ? 0 : it->second) << name;
  }
}

// Covers both output forms, since each decides by presence and not by value whether a field is
// written: the binary form through a replica count of 0, the JSON form through a false flag.
TEST(ServingSchemaTest, ZeroSetExplicitlyIsPresentOnTheWire) {
  gateway::DeploymentTemplate given;
  given.set_min_replica_count(0);
  gateway::DeploymentTemplate absent;
  EXPECT_TRUE(given.has_min_replica_count());
  // With implicit presence the 0 would be left off the wire, and both messages would serialize to
  // the same empty string, so a reader could not tell "zero" from "not given".
  EXPECT_FALSE(given.SerializeAsString().empty());
  EXPECT_TRUE(absent.SerializeAsString().empty());

  gateway::TrafficGenerator generator;
  generator.set_chat(false);
  std::string json;
  ASSERT_TRUE(
      google::protobuf::util::MessageToJsonString(generator, &json).ok());
  // The comparison is exact, so it shows two things: the false value is printed because it was
  // set, and the untouched fields of the message add nothing.
  EXPECT_EQ(json, R"({"chat":false})");
}

// One message and its single real oneof. The members are listed in declaration order, because they
// are compared as a vector.
struct OneofCase {
  std::string message;
  std::string oneof;
  std::vector<std::string> members;
};

// Five real oneofs; proto3 presence adds synthetic ones that must not be
// mistaken for them.
TEST(ServingSchemaTest, RealOneofsAndTheirMembers) {
  const std::vector<OneofCase> cases = {
      {"gateway.Deployment", "preconfig", {"deployment_template", "auto_tune"}},
      {"gateway.DeploymentExperiment",
       "traffic_source",
       {"traffic_forker", "traffic_generator"}},
      {"gateway.TestDeployment",
       "source",
       {"existing_deployment", "deployment"}},
      {"gateway.Router", "strategy", {"weighted_random", "even_load"}},
      {"gateway.Cluster", "cluster_type", {"eks_cluster", "fake_cluster"}},
  };
  // Remembers which messages may have a oneof, so that the walk below can demand zero from each of
  // the others.
  std::set<std::string> with_oneof;
  for (const OneofCase& c : cases) with_oneof.insert(c.message);
  // The sum over the listed files closes the check from the other side: it drops below 5 if a
  // message from the table is no longer reached through those files, and rises if one gains a
  // second oneof.
  int real = 0;
  for (const std::string& name : ServingFiles()) {
    ForEachMessage(File(name), [&](const Descriptor* d) {
      real += d->real_oneof_decl_count();
      if (!with_oneof.count(d->full_name())) {
        EXPECT_EQ(d->real_oneof_decl_count(), 0) << d->full_name();
      }
    });
  }
  EXPECT_EQ(real, 5);
  for (const OneofCase& c : cases) {
    const Descriptor* d = Message(c.message);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->real_oneof_decl_count(), 1) << c.message;
    // Descriptors place real oneofs before synthetic ones, so index 0 is the real one even in a
    // message that also has optional fields.
    const auto* oneof = d->oneof_decl(0);
    EXPECT_EQ(oneof->name(), c.oneof);
    std::vector<std::string> members;
    for (int i = 0; i < oneof->field_count(); ++i) {
      members.push_back(oneof->field(i)->name());
    }
    EXPECT_EQ(members, c.members) << c.message;
  }
  const Descriptor* generator = Message("gateway.TrafficGenerator");
  ASSERT_NE(generator, nullptr);
  // An optional proto3 scalar is held in a one-field oneof made up by the compiler. This is why
  // the counts above use real_oneof_decl_count() and not oneof_decl_count(), which would include
  // it.
  EXPECT_TRUE(
      generator->FindFieldByName("chat")->containing_oneof()->is_synthetic());
}

// Follows the exclusion through setters, the wire and JSON, which treat a second member
// differently: a setter replaces the first one, while the JSON reader refuses the input.
TEST(ServingSchemaTest, OneofMembersExcludeEachOther) {
  gateway::Deployment deployment;
  // The order matters: auto_tune has to be chosen first, or setting the template would have
  // nothing to clear and the check on has_auto_tune() would prove nothing.
  deployment.mutable_auto_tune()->set_long_prompt(true);
  deployment.set_deployment_template("accounts/a/deploymentTemplates/t");
  EXPECT_FALSE(deployment.has_auto_tune());
  EXPECT_EQ(deployment.preconfig_case(),
            gateway::Deployment::kDeploymentTemplate);

  // An empty strategy message still counts as the chosen member.
  gateway::Router router;
  // Asking for the mutable member is enough to choose it. On the wire it becomes a tag followed by
  // length zero, and that is what lets the reader recover the choice.
  router.mutable_even_load();
  gateway::Router read;
  ASSERT_TRUE(read.ParseFromString(router.SerializeAsString()));
  EXPECT_EQ(read.strategy_case(), gateway::Router::kEvenLoad);

  // Each member is well formed by itself, so the failure comes from their appearing together in
  // one object.
  gateway::Deployment both;
  EXPECT_FALSE(google::protobuf::util::JsonStringToMessage(
                   R"({"deploymentTemplate":"t","autoTune":{}})", &both)
                   .ok());
}

// Pins the number table of Region for code that walks or converts it: the value count differs from
// the highest number plus one, so a loop over numbers must expect holes.
TEST(ServingSchemaTest, RegionHasAGapAndDeprecatedValues) {
  const EnumDescriptor* region = gateway::Region_descriptor();
  EXPECT_EQ(region->file()->name(), "gateway/deployment.proto");
  // The figures fit together: numbers 0 to 49 would make fifty values, and leaving out 13 gives
  // forty-nine. Filling the gap or appending a region changes this count.
  EXPECT_EQ(region->value_count(), 49);
  EXPECT_EQ(region->FindValueByNumber(13), nullptr);
  EXPECT_EQ(region->FindValueByNumber(49)->name(), "EU_ENGLAND_1_BYOC");
  // Names go into a set, so declaration order does not matter here, but both a lost mark and an
  // additional one fail the comparison.
  std::set<std::string> deprecated;
  for (int i = 0; i < region->value_count(); ++i) {
    if (region->value(i)->options().deprecated()) {
      deprecated.insert(region->value(i)->name());
    }
  }
  EXPECT_EQ(deprecated,
            (std::set<std::string>{"EU_LONDON_1", "EU_PARIS_1", "EU_HELSINKI_1",
                                   "US_NEVADA_1", "US_WASHINGTON_1",
                                   "US_TEXAS_3", "US_ARIZONA_3", "US_GEORGIA_1",
                                   "EU_NETHERLANDS_1"}));
  // Deprecated values stay valid names and numbers.
  const auto* london = region->FindValueByName("EU_LONDON_1");
  // Checked before use, since a removed value would give null here. Removal would also make old
  // text and JSON that spell this region unreadable, which deprecation does not.
  ASSERT_NE(london, nullptr);
  EXPECT_EQ(london->number(), 6);

  // An undeclared number survives a round trip unchanged.
  gateway::Placement placement;
  // The cast is needed because no constant exists for 13. Proto3 enums are open, so the parser
  // keeps the number in the field itself and region() returns it.
  placement.set_region(static_cast<gateway::Region>(13));
  gateway::Placement read;
  ASSERT_TRUE(read.ParseFromString(placement.SerializeAsString()));
  EXPECT_EQ(static_cast<int>(read.region()), 13);
}

// With 15 values, one of them the first and four of them current, the remaining ten must carry the
// deprecated option. A new precision therefore changes both the count and the set below.
TEST(ServingSchemaTest, PrecisionKeepsOnlyFourCurrentValues) {
  const EnumDescriptor* precision = gateway::Deployment::Precision_descriptor();
  EXPECT_EQ(precision->value_count(), 15);
  const auto* fp8_mm = precision->FindValueByName("FP8_MM");
  ASSERT_NE(fp8_mm, nullptr);
  EXPECT_EQ(fp8_mm->number(), 3);
  EXPECT_TRUE(fp8_mm->options().deprecated());
  std::set<std::string> current;
  // Starts at 1 to leave out the first value, which proto3 requires to be zero; it is not
  // deprecated and would otherwise appear among the current precisions.
  for (int i = 1; i < precision->value_count(); ++i) {
    if (!precision->value(i)->options().deprecated()) {
      current.insert(precision->value(i)->name());
    }
  }
  EXPECT_EQ(current, (std::set<std::string>{"FP16", "FP8", "FP4", "BF16"}));
}

// Other schema files refer to these enums by their package-level names, so moving one into a
// message would change its full name and its C++ name.
TEST(ServingSchemaTest, SharedEnumsLiveInTheDeploymentFile) {
  const FileDescriptor* f = File("gateway/deployment.proto");
  ASSERT_NE(f, nullptr);
  std::vector<std::string> names;
  for (int i = 0; i < f->enum_type_count(); ++i) {
    names.push_back(f->enum_type(i)->name());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Region", "MultiRegion",
                                             "AcceleratorType",
                                             "DirectRouteType", "Metrics"}));
  // Declared out of number order: the fourteenth value is number 25.
  const EnumDescriptor* metrics = gateway::Metrics_descriptor();
  // value() takes a zero-based declaration index, not an enum number: index 13 is the fourteenth
  // value. Looking up number 13 instead would be a different question.
  EXPECT_EQ(metrics->value(13)->name(), "TOKENS_GENERATED_PER_SECOND");
  EXPECT_EQ(metrics->value(13)->number(), 25);
  // Value names live in the scope around their enum, here the package, so US can belong to just
  // one of these two enums. A multi-region word must therefore be looked up in MultiRegion.
  EXPECT_EQ(gateway::MultiRegion_descriptor()->FindValueByName("US")->number(),
            2);
  EXPECT_EQ(gateway::Region_descriptor()->FindValueByName("US"), nullptr);
}

// Field numbers and names that a message must keep reserved. Each number is expected to form a
// range of its own.
struct Retired {
  std::string message;
  std::vector<int> numbers;
  std::vector<std::string> names;
};

// Reusing a retired number would make old stored or sent bytes decode as the new field, so the
// reservation has to outlive the field.
TEST(ServingSchemaTest, RetiredNumbersAndNamesStayReserved) {
  const std::vector<Retired> cases = {
      {"gateway.Deployment", {59, 70, 72}, {"enable_mtp"}},
      {"gateway.SchedulingOptions", {1}, {}},
      {"gateway.CreateDeploymentShapeRequest",
       {4},
       {"disable_size_validation"}},
      {"gateway.UpdateDeploymentShapeRequest",
       {3},
       {"disable_size_validation"}},
      {"gateway.Router", {11}, {}},
      {"gateway.ReservationShard", {4}, {"accelerator_count"}},
  };
  for (const Retired& c : cases) {
    const Descriptor* d = Message(c.message);
    ASSERT_NE(d, nullptr);
    // Counting ranges as well as testing each number rejects a widened reservation: 70 and 72 as
    // separate entries leave 71 usable, while "70 to 72" would give fewer ranges and fail here.
    EXPECT_EQ(d->reserved_range_count(), static_cast<int>(c.numbers.size()))
        << c.message;
    for (int n : c.numbers) {
      EXPECT_TRUE(d->IsReservedNumber(n)) << c.message << " " << n;
      EXPECT_EQ(d->FindFieldByNumber(n), nullptr) << c.message << " " << n;
    }
    // An empty name list is a claim too: such a message must reserve no names.
    EXPECT_EQ(d->reserved_name_count(), static_cast<int>(c.names.size()))
        << c.message;
    for (const std::string& n : c.names) {
      EXPECT_TRUE(d->IsReservedName(n)) << c.message << " " << n;
    }
  }
}

// The derived JSON name drops each underscore and raises the next letter. A digit has no upper
// case, so the 99_9 in latency_p99_9_ms runs together as 999 and the decimal position is lost.
TEST(ServingSchemaTest, JsonNamesOfThePercentileAndKeywordFields) {
  const std::map<std::string, std::string> cases = {
      {"latency_p99_9_ms", "latencyP999Ms"},
      {"lpt_p99_9_ms", "lptP999Ms"},
      {"ttft_p99_9_ms", "ttftP999Ms"},
  };
  const Descriptor* metrics = Message("gateway.PerformanceMetrics");
  ASSERT_NE(metrics, nullptr);
  for (const auto& [field, json] : cases) {
    EXPECT_EQ(metrics->FindFieldByName(field)->json_name(), json);
  }
  // Readers accept both spellings.
  gateway::PerformanceMetrics read;
  // The input mixes the camel-case name and the schema name on purpose. Both numbers are exact in
  // binary, so they can be compared for equality below.
  ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(
                  R"({"latencyP999Ms":1.5,"lpt_p99_9_ms":2.5})", &read)
                  .ok());
  EXPECT_EQ(read.latency_p99_9_ms(), 1.5);
  EXPECT_EQ(read.lpt_p99_9_ms(), 2.5);

  // A field named after a C++ keyword keeps its schema name everywhere.
  EXPECT_EQ(
      Message("gateway.DeployedModel")->FindFieldByName("default")->json_name(),
      "default");
  gateway::DeployedModel model;
  // The trailing underscore exists in the generated C++ accessor alone, because default is
  // reserved there; the descriptor and the JSON output do not carry it.
  model.set_default_(true);
  std::string json;
  ASSERT_TRUE(google::protobuf::util::MessageToJsonString(model, &json).ok());
  EXPECT_EQ(json, R"({"default":true})");
}

// Printers show these fields at zero; losing the mark silently drops a
// replica count of 0 from the output.
TEST(ServingSchemaTest, ShowIfZeroMarks) {
  // Full names are needed, since the same short name occurs in several messages: enable_addons is
  // marked in both Deployment and DeploymentShape.
  const std::set<std::string> expected = {
      "gateway.Deployment.min_replica_count",
      "gateway.Deployment.max_replica_count",
      "gateway.Deployment.desired_replica_count",
      "gateway.Deployment.replica_count",
      "gateway.Deployment.enable_addons",
      "gateway.DeploymentShape.enable_addons",
      "gateway.ReplicaStats.revocable_replica_count",
      "gateway.ReplicaStats.partial_replica_count",
      "gateway.DeploymentShard.desired_replica_count",
      "gateway.DeploymentShard.current_replica_count",
      "gateway.KldOutput.TestResults.prefill_kld",
      "gateway.KldOutput.TestResults.prefill_beta",
      "gateway.KldOutput.TestResults.prefill_top_token_matches",
      "gateway.KldOutput.TestResults.prefill_top_token_mismatches",
      "gateway.KldOutput.TestResults.generation_kld",
      "gateway.KldOutput.TestResults.generation_beta",
      "gateway.KldOutput.TestResults.generation_top_token_matches",
      "gateway.KldOutput.TestResults.generation_top_token_mismatches",
      "gateway.KldOutput.TestResults.num_workers",
  };
  std::set<std::string> marked;
  for (const std::string& name : ServingFiles()) {
    ForEachMessage(File(name), [&](const Descriptor* d) {
      for (int i = 0; i < d->field_count(); ++i) {
        // An option that is not set reads as false, so unmarked fields need no separate presence
        // test.
        if (d->field(i)->options().GetExtension(gateway::show_if_zero)) {
          marked.insert(d->field(i)->full_name());
        }
      }
    });
  }
  EXPECT_EQ(marked, expected);
}

// Credentials must never reach a screen or a log: exactly these fields hold
// one, and the traffic tools' keys are also hidden from every output form.
TEST(ServingSchemaTest, CredentialFieldsAreMarkedSensitive) {
  // Gathers the marks from all listed files instead of probing four known fields, so a mark added
  // or lost elsewhere in them also shows up.
  std::set<std::string> sensitive;
  for (const std::string& name : ServingFiles()) {
    ForEachMessage(File(name), [&](const Descriptor* d) {
      for (int i = 0; i < d->field_count(); ++i) {
        if (d->field(i)->options().GetExtension(gateway::sensitive)) {
          sensitive.insert(d->field(i)->full_name());
        }
      }
    });
  }
  EXPECT_EQ(sensitive, (std::set<std::string>{
                           "gateway.Deployment.direct_route_api_keys",
                           "gateway.DeploymentTemplate.direct_route_api_keys",
                           "gateway.TrafficForker.api_key",
                           "gateway.TrafficGenerator.api_key",
                       }));
  // Only the two api_key fields are held to the visibility restriction; the direct_route_api_keys
  // fields are checked for the sensitive mark alone.
  for (const char* name :
       {"gateway.TrafficForker.api_key", "gateway.TrafficGenerator.api_key"}) {
    const FieldDescriptor* f = Pool().FindFieldByName(name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(
        f->options().GetExtension(google::api::field_visibility).restriction(),
        "INTERNAL")
        << name;
  }
}

// Expected totals of one file, with nested declarations at any depth included in both numbers.
struct FileTotals {
  std::string file;
  int enums;
  int message_slots;  // messages, nested and map entries included
};

TEST(ServingSchemaTest, FileTotals) {
  const std::vector<FileTotals> cases = {
      {"gateway/deployment.proto", 12, 36},
      {"gateway/deployment_shape.proto", 1, 9},
      {"gateway/deployment_shape_version.proto", 0, 13},
      {"gateway/deployment_template.proto", 0, 9},
      {"gateway/deployed_model.proto", 1, 8},
      {"gateway/deployment_shard.proto", 1, 5},
      {"gateway/deployment_replica_event.proto", 2, 2},
      {"gateway/deployment_experiment.proto", 2, 2},
  };
  for (const FileTotals& c : cases) {
    const FileDescriptor* f = File(c.file);
    ASSERT_NE(f, nullptr);
    // Starts from the file-level enums, and the walk adds the nested ones. For deployment.proto
    // that is 5 at file level, as listed in the shared-enum test, plus 7 inside messages, giving
    // 12.
    int enums = f->enum_type_count();
    int slots = 0;
    std::vector<const Descriptor*> todo;
    for (int i = 0; i < f->message_type_count(); ++i)
      todo.push_back(f->message_type(i));
    // The message is taken off the stack before its children are pushed; popping afterwards would
    // discard a child. Visiting order is irrelevant, as only totals are kept.
    while (!todo.empty()) {
      const Descriptor* d = todo.back();
      todo.pop_back();
      ++slots;
      enums += d->enum_type_count();
      // Each map field brings a hidden nested entry type, and these are counted as slots too, so
      // adding a map field raises the total by one.
      for (int i = 0; i < d->nested_type_count(); ++i)
        todo.push_back(d->nested_type(i));
    }
    EXPECT_EQ(enums, c.enums) << c.file;
    EXPECT_EQ(slots, c.message_slots) << c.file;
  }
  // Agrees with the 74 numbers listed for Deployment in the declaration-order test; a new field
  // has to change both places.
  EXPECT_EQ(Message("gateway.Deployment")->field_count(), 74);
}

}  // namespace
