// Facts of the administrator schema that the client and the generic runners
// rely on: method paths, request names, package totals and the one oneof.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "admin_gateway/token_validation.pb.h"
#include "buf/validate/validate.pb.h"
#include "gateway/options.pb.h"
#include "google/api/field_behavior.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::ServiceDescriptor;

// Compares the descriptors that protobuf's generated code registers for package admingateway with
// literal tables and totals. The service tests look a service up by name in the generated pool and
// walk its methods by index. PackageTotals instead walks the import graph from this path and adds
// up what it finds in one Totals object. The remaining tests take single messages and one enum by
// name and check oneof behaviour, options and numbers. The tests share no changing state, so they
// can run in any order, but a deliberate schema change has to be matched by the literals here.
constexpr char kServiceFile[] = "admin_gateway/admin_gateway.proto";

// Gives null when the pool has no service of that name, so callers assert on the result before
// using it. The pool owns the descriptor; nobody here frees it.
const ServiceDescriptor* AdminGateway() {
  return DescriptorPool::generated_pool()->FindServiceByName("admingateway.AdminGateway");
}

// Every file of package admingateway, reached from the service file.
std::vector<const FileDescriptor*> PackageFiles() {
  std::vector<const FileDescriptor*> out;
  // A file imported along several paths is pushed several times; this set lets it through once, or
  // its messages would be counted twice in PackageTotals.
  std::set<const FileDescriptor*> seen;
  std::vector<const FileDescriptor*> todo;
  // If the service file is not found, the work list stays empty and so does the result, which then
  // fails the file count in PackageTotals.
  if (const FileDescriptor* root = DescriptorPool::generated_pool()->FindFileByName(kServiceFile)) {
    todo.push_back(root);
  }
  while (!todo.empty()) {
    // Taking from the back gives a depth-first walk, so the result is in no useful order.
    // PackageTotals depends only on sums and sets.
    const FileDescriptor* f = todo.back();
    todo.pop_back();
    if (!seen.insert(f).second) continue;
    // Files of other packages are left out of the result, yet their imports are still followed
    // below, so an admingateway file reached only through another package is found too.
    if (f->package() == "admingateway") out.push_back(f);
    for (int i = 0; i < f->dependency_count(); ++i) todo.push_back(f->dependency(i));
  }
  return out;
}

// One expected method: its short name and the full names, with package, of its input and output
// types. The pointers refer to string literals, so rows can be copied freely.
struct MethodRow {
  const char* method;
  const char* request;
  const char* response;
};

// Declaration order is the contract's order.
const std::vector<MethodRow>& MethodTable() {
  // Built once on the first call and then shared by reference. Row i is compared with method i of
  // the service, so a row put in the wrong place shifts all rows after it and makes them fail as
  // well.
  static const std::vector<MethodRow> rows = {
      {"CreateReservation", "admingateway.CreateReservationRequest", "gateway.Reservation"},
      {"UpdateReservation", "admingateway.UpdateReservationRequest", "gateway.Reservation"},
      {"UpdateModelDownloadPreference", "admingateway.UpdateModelDownloadPreferenceRequest",
       "google.protobuf.Empty"},
      {"Reconcile", "admingateway.ReconcileRequest", "google.protobuf.Empty"},
      {"AddCredits", "admingateway.AddCreditsRequest", "google.protobuf.Empty"},
      {"CreateAbuseRule", "admingateway.CreateAbuseRuleRequest", "gateway.AbuseRule"},
      {"GetAbuseRule", "admingateway.GetAbuseRuleRequest", "gateway.AbuseRule"},
      {"ListAbuseRules", "admingateway.ListAbuseRulesRequest", "admingateway.ListAbuseRulesResponse"},
      {"UpdateAbuseRule", "admingateway.UpdateAbuseRuleRequest", "gateway.AbuseRule"},
      {"DeleteAbuseRule", "admingateway.DeleteAbuseRuleRequest", "google.protobuf.Empty"},
      {"CreateFeatureFlag", "gateway.CreateFeatureFlagRequest", "gateway.FeatureFlag"},
      {"UpdateFeatureFlag", "gateway.UpdateFeatureFlagRequest", "gateway.FeatureFlag"},
      {"DeleteFeatureFlag", "gateway.DeleteFeatureFlagRequest", "google.protobuf.Empty"},
      {"CreateRatelimit", "admingateway.CreateRatelimitRequest", "gateway.Ratelimit"},
      {"UpdateRatelimit", "admingateway.UpdateRatelimitRequest", "gateway.Ratelimit"},
      {"DeleteRatelimit", "admingateway.DeleteRatelimitRequest", "google.protobuf.Empty"},
      {"GetRatelimit", "admingateway.GetRatelimitRequest", "gateway.Ratelimit"},
      {"ListRatelimits", "admingateway.ListRatelimitsRequest", "admingateway.ListRatelimitsResponse"},
      {"MoveDeployment", "admingateway.CreateMoveDeploymentOperationRequest",
       "google.longrunning.Operation"},
      {"ConvertDeploymentToShard", "admingateway.CreateConvertDeploymentToShardOperationRequest",
       "google.longrunning.Operation"},
      {"RefreshQuotaUsages", "admingateway.RefreshQuotaUsagesRequest", "google.protobuf.Empty"},
      {"GetDeploymentShard", "admingateway.GetDeploymentShardRequest", "gateway.DeploymentShard"},
      {"DeleteDeploymentShard", "admingateway.DeleteDeploymentShardRequest", "google.protobuf.Empty"},
      {"RescheduleDeployment", "admingateway.RescheduleDeploymentRequest", "google.protobuf.Empty"},
      {"CreateCreditCode", "admingateway.CreateCreditCodeRequest", "gateway.CreditCode"},
      {"UpdateCreditCode", "admingateway.UpdateCreditCodeRequest", "gateway.CreditCode"},
      {"DeleteCreditCode", "admingateway.DeleteCreditCodeRequest", "google.protobuf.Empty"},
      {"GetCreditCode", "admingateway.GetCreditCodeRequest", "gateway.CreditCode"},
      {"ListCreditCodes", "admingateway.ListCreditCodesRequest", "admingateway.ListCreditCodesResponse"},
      {"GetBlockedImageTagRule", "admingateway.GetBlockedImageTagRuleRequest",
       "gateway.BlockedImageTagRule"},
      {"CreateBlockedImageTagRule", "admingateway.CreateBlockedImageTagRuleRequest",
       "gateway.BlockedImageTagRule"},
      {"DeleteBlockedImageTagRule", "admingateway.DeleteBlockedImageTagRuleRequest",
       "google.protobuf.Empty"},
      {"ListBlockedImageTagRules", "admingateway.ListBlockedImageTagRulesRequest",
       "admingateway.ListBlockedImageTagRulesResponse"},
      {"CreateTrafficForker", "gateway.CreateTrafficForkerRequest", "gateway.TrafficForker"},
      {"GetTrafficForker", "gateway.GetTrafficForkerRequest", "gateway.TrafficForker"},
      {"ListTrafficForkers", "gateway.ListTrafficForkersRequest", "gateway.ListTrafficForkersResponse"},
      {"UpdateTrafficForker", "gateway.UpdateTrafficForkerRequest", "gateway.TrafficForker"},
      {"DeleteTrafficForker", "gateway.DeleteTrafficForkerRequest", "google.protobuf.Empty"},
      {"CreateTrafficGenerator", "gateway.CreateTrafficGeneratorRequest", "gateway.TrafficGenerator"},
      {"GetTrafficGenerator", "gateway.GetTrafficGeneratorRequest", "gateway.TrafficGenerator"},
      {"ListTrafficGenerators", "gateway.ListTrafficGeneratorsRequest",
       "gateway.ListTrafficGeneratorsResponse"},
      {"DeleteTrafficGenerator", "gateway.DeleteTrafficGeneratorRequest", "google.protobuf.Empty"},
      {"ListDeploymentReplicaEvents", "admingateway.ListDeploymentReplicaEventsRequest",
       "admingateway.ListDeploymentReplicaEventsResponse"},
      {"GetDeploymentReplicaEventDurationDistribution",
       "admingateway.GetDeploymentReplicaEventDurationDistributionRequest",
       "admingateway.GetDeploymentReplicaEventDurationDistributionResponse"},
      {"CreateDeploymentReplicaEvents", "admingateway.CreateDeploymentReplicaEventsRequest",
       "google.protobuf.Empty"},
      {"GetReclaimedCapacityRecord", "admingateway.GetReclaimedCapacityRecordRequest",
       "gateway.ReclaimedCapacityRecord"},
      {"ListReclaimedCapacityRecords", "admingateway.ListReclaimedCapacityRecordsRequest",
       "admingateway.ListReclaimedCapacityRecordsResponse"},
      {"CreatePricingPlan", "admingateway.CreatePricingPlanRequest", "gateway.PricingPlan"},
      {"UpdatePricingPlan", "admingateway.UpdatePricingPlanRequest", "gateway.PricingPlan"},
      {"DeletePricingPlan", "admingateway.DeletePricingPlanRequest", "google.protobuf.Empty"},
      {"CreateDeploymentExperiment", "admingateway.CreateDeploymentExperimentRequest",
       "gateway.DeploymentExperiment"},
      {"GetDeploymentExperiment", "admingateway.GetDeploymentExperimentRequest",
       "gateway.DeploymentExperiment"},
      {"ListDeploymentExperiments", "admingateway.ListDeploymentExperimentsRequest",
       "admingateway.ListDeploymentExperimentsResponse"},
      {"EndDeploymentExperiment", "admingateway.EndDeploymentExperimentRequest",
       "gateway.DeploymentExperiment"},
      {"UpdateDeploymentExperiment", "admingateway.UpdateDeploymentExperimentRequest",
       "gateway.DeploymentExperiment"},
      {"RunClusterValidation", "admingateway.RunClusterValidationRequest",
       "admingateway.RunClusterValidationResponse"},
      {"GetClusterValidationStatus", "admingateway.GetClusterValidationStatusRequest",
       "admingateway.GetClusterValidationStatusResponse"},
      {"GetReservationUsage", "admingateway.GetReservationUsageRequest", "gateway.ReservationUsage"},
      {"ListReservationUsages", "admingateway.ListReservationUsagesRequest",
       "admingateway.ListReservationUsagesResponse"},
      {"GetReservationShard", "admingateway.GetReservationShardRequest", "gateway.ReservationShard"},
      {"ListReservationShards", "admingateway.ListReservationShardsRequest",
       "admingateway.ListReservationShardsResponse"},
      {"ValidateToken", "admingateway.ValidateTokenRequest", "admingateway.ValidateTokenResponse"},
  };
  return rows;
}

// Joins the service's full name and the method's short name into the path form gRPC uses on the
// wire, for example "/admingateway.AdminGateway/GetAbuseRule".
std::string MethodPath(const google::protobuf::MethodDescriptor* m) {
  return "/" + m->service()->full_name() + "/" + m->name();
}

TEST(AdminSchemaTest, ServiceDeclaresItsUnaryMethodsInOrder) {
  const ServiceDescriptor* service = AdminGateway();
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->file()->name(), kServiceFile);
  const auto& table = MethodTable();
  // Both counts are asserted rather than expected: the test stops here on a mismatch, so table[i]
  // below cannot run past the table. A new method needs a row and a change to both numbers.
  ASSERT_EQ(table.size(), 62u);
  ASSERT_EQ(service->method_count(), 62);
  for (int i = 0; i < service->method_count(); ++i) {
    const auto* m = service->method(i);
    // Adds the method's name to each failure message of this pass, since the type checks below do
    // not print it themselves.
    SCOPED_TRACE(m->name());
    EXPECT_EQ(MethodPath(m), std::string("/admingateway.AdminGateway/") + table[i].method);
    EXPECT_EQ(m->input_type()->full_name(), table[i].request);
    EXPECT_EQ(m->output_type()->full_name(), table[i].response);
    // A method is unary when neither side streams, so both flags have to be false.
    EXPECT_FALSE(m->client_streaming());
    EXPECT_FALSE(m->server_streaming());
  }
}

// This service lives in the same proto file but has its own path prefix, so its method is absent
// from MethodTable and not part of the 62.
TEST(AdminSchemaTest, AuthServiceSitsBesideAdminGateway) {
  const ServiceDescriptor* auth =
      DescriptorPool::generated_pool()->FindServiceByName("admingateway.AuthService");
  ASSERT_NE(auth, nullptr);
  EXPECT_EQ(auth->file()->name(), kServiceFile);
  ASSERT_EQ(auth->method_count(), 1);
  EXPECT_EQ(MethodPath(auth->method(0)), "/admingateway.AuthService/CreateSessionToken");
  EXPECT_EQ(auth->method(0)->input_type()->full_name(), "admingateway.CreateSessionTokenRequest");
  EXPECT_EQ(auth->method(0)->output_type()->full_name(), "admingateway.CreateSessionTokenResponse");
}

// The runners find a method by the request's name less "Request"; exactly two
// methods cannot be reached that way.
TEST(AdminSchemaTest, OnlyTheTwoOperationMethodsBreakTheRequestNameRule) {
  const ServiceDescriptor* service = AdminGateway();
  ASSERT_NE(service, nullptr);
  // Entries read "method <- request". The set sorts them, so the final comparison does not depend
  // on declaration order.
  std::set<std::string> exceptions;
  for (int i = 0; i < service->method_count(); ++i) {
    const auto* m = service->method(i);
    const std::string& request = m->input_type()->name();
    // For MoveDeployment the rule would give "MoveDeploymentRequest", but the input is
    // "CreateMoveDeploymentOperationRequest", so the pair is recorded.
    if (request != m->name() + "Request") exceptions.insert(m->name() + " <- " + request);
    const std::string suffix = "Request";
    // Keeps the subtraction below from wrapping around, as sizes are unsigned, and makes sure at
    // least one character remains.
    ASSERT_GT(request.size(), suffix.size());
    // Cuts seven characters without looking at them. A request with another ending is caught
    // anyway, because it also differs from name plus "Request" and lands in exceptions.
    const std::string derived = request.substr(0, request.size() - suffix.size());
    if (derived != m->name()) {
      // A derived name that misses its own method must not hit a different one.
      // "CreateMoveDeploymentOperation" has to find nothing, or a lookup by that rule would
      // silently reach the wrong method.
      EXPECT_EQ(service->FindMethodByName(derived), nullptr) << derived;
    }
  }
  EXPECT_EQ(exceptions, (std::set<std::string>{
                            "MoveDeployment <- CreateMoveDeploymentOperationRequest",
                            "ConvertDeploymentToShard <- CreateConvertDeploymentToShardOperationRequest",
                        }));
}

// Running sums for the whole package. One object is passed by reference through CountMessage and
// CountEnum for all files, so nothing is reset between files.
struct Totals {
  int messages = 0;
  int fields = 0;
  // A subset of fields: a map field raises both counters.
  int map_fields = 0;
  int enums = 0;
  int enum_values = 0;
  // Leaves out the synthetic oneofs that protobuf creates for proto3 fields declared with the
  // optional keyword; those fields show up in explicit_presence.
  int real_oneofs = 0;
  int explicit_presence = 0;
  // This and the next three count annotations, not fields, so a field with two behaviours adds
  // two. Here optional means the OPTIONAL annotation, which has nothing to do with the optional
  // keyword.
  int required = 0;
  int optional = 0;
  int output_only = 0;
  int other_behaviours = 0;
  // Counts messages and fields that carry a buf.validate option, one for each carrier however many
  // rules the option holds.
  int validation_rule_sets = 0;
  std::set<std::string> validated_files;
};

void CountEnum(const EnumDescriptor* e, Totals& t) {
  ++t.enums;
  t.enum_values += e->value_count();
}

// Adds one message and, by recursion, everything nested in it. Callers pass top-level messages
// only; passing a nested one as well would count it twice.
void CountMessage(const Descriptor* d, Totals& t) {
  // For a map field protobuf generates a nested entry message with a key and a value field.
  // Returning here keeps that message and its two fields out of the totals, while the map field
  // itself is still counted in its parent.
  if (d->options().map_entry()) return;
  ++t.messages;
  if (d->options().HasExtension(buf::validate::message)) {
    ++t.validation_rule_sets;
    t.validated_files.insert(d->file()->name());
  }
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    ++t.fields;
    if (f->is_map()) ++t.map_fields;
    if (f->has_optional_keyword()) ++t.explicit_presence;
    if (f->options().HasExtension(buf::validate::field)) {
      ++t.validation_rule_sets;
      t.validated_files.insert(d->file()->name());
    }
    // The annotation is a repeated extension, so its size is zero on a field without it and the
    // loop is skipped.
    const int n = f->options().ExtensionSize(google::api::field_behavior);
    for (int j = 0; j < n; ++j) {
      switch (f->options().GetExtension(google::api::field_behavior, j)) {
        case google::api::REQUIRED: ++t.required; break;
        case google::api::OPTIONAL: ++t.optional; break;
        case google::api::OUTPUT_ONLY: ++t.output_only; break;
        // Catches values such as IMMUTABLE or INPUT_ONLY, so that the expected zero in
        // PackageTotals really says that the package uses just the three above.
        default: ++t.other_behaviours; break;
      }
    }
  }
  for (int i = 0; i < d->real_oneof_decl_count(); ++i) ++t.real_oneofs;
  for (int i = 0; i < d->enum_type_count(); ++i) CountEnum(d->enum_type(i), t);
  // Map entry types are among the nested types too; the check at the top of this function drops
  // them.
  for (int i = 0; i < d->nested_type_count(); ++i) CountMessage(d->nested_type(i), t);
}

TEST(AdminSchemaTest, PackageTotals) {
  const auto files = PackageFiles();
  EXPECT_EQ(files.size(), 23u);
  Totals t;
  for (const FileDescriptor* f : files) {
    EXPECT_EQ(f->syntax(), FileDescriptor::SYNTAX_PROTO3) << f->name();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test: a
    // file of the package must lie in this directory.
    EXPECT_EQ(f->name().rfind("admin_gateway/", 0), 0u) << f->name();
    EXPECT_EQ(f->extension_count(), 0) << f->name();
    // Only top-level types are handed over here, because CountMessage reaches the nested messages
    // and enums by itself.
    for (int i = 0; i < f->message_type_count(); ++i) CountMessage(f->message_type(i), t);
    for (int i = 0; i < f->enum_type_count(); ++i) CountEnum(f->enum_type(i), t);
  }
  EXPECT_EQ(t.messages, 70);
  EXPECT_EQ(t.fields, 202);
  EXPECT_EQ(t.map_fields, 1);
  EXPECT_EQ(t.enums, 5);
  EXPECT_EQ(t.enum_values, 33);
  EXPECT_EQ(t.real_oneofs, 1);
  // No field uses the optional keyword, although 74 carry the OPTIONAL annotation. A plain scalar
  // outside a oneof therefore cannot tell unset from zero.
  EXPECT_EQ(t.explicit_presence, 0);
  EXPECT_EQ(t.required, 54);
  EXPECT_EQ(t.optional, 74);
  EXPECT_EQ(t.output_only, 15);
  // With this at zero there are 54 + 74 + 15 = 143 annotations on 202 fields, so at least 59
  // fields have none.
  EXPECT_EQ(t.other_behaviours, 0);
  EXPECT_EQ(t.validation_rule_sets, 10);
  EXPECT_EQ(t.validated_files, (std::set<std::string>{"admin_gateway/deployment_experiment.proto",
                                                      "admin_gateway/deployment_replica_event.proto"}));
}

TEST(AdminSchemaTest, ValidateTokenRequestCarriesAtMostOneCredential) {
  const Descriptor* d = admingateway::ValidateTokenRequest::descriptor();
  ASSERT_EQ(d->real_oneof_decl_count(), 1);
  // Protobuf places real oneofs before synthetic ones, so index 0 is the real one that was just
  // counted.
  const auto* oneof = d->oneof_decl(0);
  EXPECT_EQ(oneof->name(), "credential");
  ASSERT_EQ(oneof->field_count(), 2);
  EXPECT_EQ(oneof->field(0)->name(), "api_key");
  EXPECT_EQ(oneof->field(0)->number(), 1);
  EXPECT_EQ(oneof->field(1)->name(), "id_token");
  EXPECT_EQ(oneof->field(1)->number(), 2);

  admingateway::ValidateTokenRequest request;
  request.set_api_key("key");
  // Setting one member of a oneof clears the other, so the last call wins: the key set above is
  // gone and reads as the empty default.
  request.set_id_token("token");
  EXPECT_EQ(request.credential_case(), admingateway::ValidateTokenRequest::kIdToken);
  EXPECT_EQ(request.api_key(), "");
  EXPECT_EQ(request.id_token(), "token");

  // A new message is needed because the first one no longer holds a key.
  admingateway::ValidateTokenRequest with_key;
  with_key.set_api_key("key");
  std::string json;
  ASSERT_TRUE(google::protobuf::util::MessageToJsonString(with_key, &json).ok());
  // The JSON printer turns api_key into lowerCamelCase and leaves out the unset id_token. The
  // exact comparison also pins that no whitespace is added by default.
  EXPECT_EQ(json, R"({"apiKey":"key"})");
}

// Credentials are marked so that no printer shows them.
TEST(AdminSchemaTest, CredentialFieldsAreSensitive) {
  // Fields are named by string and resolved in the pool, so a renamed field or message stops the
  // test at an assertion instead of being skipped.
  const struct {
    const char* message;
    const char* field;
  } cases[] = {
      {"admingateway.ValidateTokenRequest", "api_key"},
      {"admingateway.ValidateTokenRequest", "id_token"},
      {"admingateway.CreateSessionTokenRequest", "id_token"},
      {"admingateway.CreateSessionTokenResponse", "token"},
      {"admingateway.CreateSessionTokenResponse", "refresh_token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.message) + "." + c.field);
    const Descriptor* d = DescriptorPool::generated_pool()->FindMessageTypeByName(c.message);
    ASSERT_NE(d, nullptr);
    const FieldDescriptor* f = d->FindFieldByName(c.field);
    ASSERT_NE(f, nullptr);
    // A bool option that was not set reads as its default, normally false, so dropping the
    // annotation from a field fails here.
    EXPECT_TRUE(f->options().GetExtension(gateway::sensitive));
  }
}

// The conversion steps are numbered out of declaration order; names and
// numbers must still map one to one.
TEST(AdminSchemaTest, ConvertDeploymentToShardStateKeepsItsNumbers) {
  const EnumDescriptor* e =
      DescriptorPool::generated_pool()->FindEnumTypeByName("admingateway.ConvertDeploymentToShardState");
  ASSERT_NE(e, nullptr);
  // Rows follow declaration order, not numbers: index 2 is CREATING_SHARD with number 4, and 9 is
  // declared ahead of 7. Sorting the rows would break the comparison by index.
  const std::vector<std::pair<std::string, int>> want = {
      {"CONVERT_DEPLOYMENT_TO_SHARD_STATE_UNSPECIFIED", 0},
      {"STARTING_SHARD_MIGRATION", 1},
      {"CREATING_SHARD", 4},
      {"WAITING_FOR_SHARD_READY", 5},
      {"MIGRATING_REPLICAS", 6},
      {"VERIFYING_SHARD_HEALTH", 9},
      {"UNINSTALLING_OLD_DEPLOYMENT_HELM_RELEASE", 7},
      {"ENABLING_MULTI_REGION_SHARDING", 8},
      {"SHARD_MIGRATION_COMPLETED", 2},
      {"SHARD_MIGRATION_FAILED", 3},
      {"ROLLING_BACK", 10},
      {"ROLLBACK_COMPLETED", 11},
  };
  ASSERT_EQ(e->value_count(), static_cast<int>(want.size()));
  for (int i = 0; i < e->value_count(); ++i) {
    EXPECT_EQ(e->value(i)->name(), want[i].first);
    EXPECT_EQ(e->value(i)->number(), want[i].second);
    // The reverse lookup exposes aliases. If two names shared a number, it would return the same
    // value for both and one of the comparisons would fail.
    EXPECT_EQ(e->FindValueByNumber(want[i].second)->name(), want[i].first);
  }
}

}  // namespace
