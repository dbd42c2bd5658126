// The whole contract counted at once, over every schema file compiled into the
// program: a file, message or annotation added, dropped or moved anywhere shows
// up here even when the test of its own area does not look at it.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/descriptor_database.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "buf/validate/validate.pb.h"
#include "control_plane/protos/tests/schema_lookup.h"
#include "gateway/options.pb.h"
#include "gateway/status.pb.h"
#include "google/api/field_behavior.pb.h"
#include "google/api/resource.pb.h"
#include "google/api/visibility.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::ServiceDescriptor;
using schema_test::LowerCamel;

// What one package declares, counted the way the contract counts it: map
// entries are not messages, their key and value are not fields.
struct Census {
  // The Count functions below only add to the Census they are handed, and one Census takes in all
  // the files of a package. The totals therefore do not depend on the order in which files are
  // visited.
  int files = 0;
  int messages = 0;
  int fields = 0;
  // Also included in `fields`: a map field raises both counters.
  int map_fields = 0;
  int maps_not_keyed_by_string = 0;
  int enums = 0;
  int enum_values = 0;
  std::map<std::string, int> methods;  // per service
  std::set<std::string> oneofs;                    // message.oneof, real ones
  // Counts fields written with the `optional` keyword. A message-typed field has presence without
  // it and is not counted here.
  std::map<std::string, int> explicit_presence;    // per file
  std::map<std::string, int> behaviours;           // per behaviour name
  // Filled only for fields that carry at least two different behaviours; a field marked just
  // REQUIRED appears in `behaviours` alone.
  std::map<std::string, int> behaviour_sets;       // "A+B" per field, whole set
  std::map<std::string, int> visibility;           // per restriction text
  int visibility_elsewhere = 0;  // on messages, enums, values, methods, services
  // This counter and the two after it count fields where the option is true, not fields that
  // merely mention it.
  int show_if_zero = 0;
  int api_only = 0;
  int db_json = 0;
  std::set<std::string> db_proto_json;
  std::map<std::string, std::string> db_index;              // field -> index
  std::set<std::string> db_unique_index;
  std::map<std::string, std::string> db_unique_named_index;  // field -> index
  int deprecated_fields = 0;
  int deprecated_values = 0;
  std::set<std::string> deprecated_messages;
  int deprecated_elsewhere = 0;  // enums, methods, files
  std::set<std::string> resources;      // with a resource descriptor
  std::set<std::string> api_resources;  // with api_resource
  std::map<std::string, int> parent_types;
  // Short message names, as in the other sets filled from api_resource flags; `resources` and
  // `api_resources` hold full names.
  std::set<std::string> top_level;  // api_resource without a parent
  std::set<std::string> has_db_only_fields;
  std::set<std::string> skip_db_mapping;
  std::set<std::string> superuser_only;
  int field_rule_sets = 0;
  int message_rule_sets = 0;
  std::set<std::string> files_with_rules;
  std::map<std::string, int> imports;       // imported file -> importing files
  std::set<std::string> importers_of_options;
  // Files that use an own option other than `sensitive`.
  std::set<std::string> own_option_users;
  // Message types only, by full name. A message used as a map value has its own key with " (map
  // value)" appended, so it stays apart from direct uses of the same type.
  std::map<std::string, int> type_uses;     // field type -> fields
  int struct_map_values = 0;
  int out_of_order_messages = 0;
  // Messages whose field numbers are not exactly 1 to n, whatever order they are declared in.
  int messages_with_gaps = 0;
  int extension_ranges = 0;
  int extensions_outside_options = 0;
  int defaults = 0;
  int own_json_names = 0;
  int resource_references = 0;
  // "file message: numbers | names", one row per message or enum.
  std::set<std::string> reserved;
};

// Works for Descriptor and EnumDescriptor alike, since both offer the same reserved accessors.
// Each declared range is printed on its own: `reserved 5, 6` gives "5 6" and `reserved 5 to 6`
// gives "5-6", so rewriting one as the other changes the row. The bar is written even when no
// names follow, which is why such rows end in "|".
template <class D>
std::string ReservedRow(const D& d, const std::string& what) {
  std::string row = d.file()->name() + " " + what + ":";
  for (int i = 0; i < d.reserved_range_count(); ++i) {
    const auto* r = d.reserved_range(i);
    // Message ranges end one past the last number, enum ranges on it.
    const int last = std::is_same_v<D, Descriptor> ? r->end - 1 : r->end;
    row += " " + std::to_string(r->start);
    // A single number prints without a dash. Message numbers 5 to 6 arrive as start 5 and end 7,
    // so last is 6 and the text is "5-6"; number 5 alone arrives as 5 and 6, last is 5 and nothing
    // is added.
    if (last != r->start) row += "-" + std::to_string(last);
  }
  row += " |";
  for (int i = 0; i < d.reserved_name_count(); ++i) row += " " + d.reserved_name(i);
  return row;
}

// Called for top-level enums by CountFile and for nested ones by CountMessage, so both kinds end
// up in the same totals.
void CountEnum(const EnumDescriptor& e, Census& c) {
  ++c.enums;
  // Counts declared names, so two names that share a number through allow_alias count twice.
  c.enum_values += e.value_count();
  if (e.options().deprecated()) ++c.deprecated_elsewhere;
  if (e.options().HasExtension(google::api::enum_visibility)) ++c.visibility_elsewhere;
  for (int i = 0; i < e.value_count(); ++i) {
    const auto& opts = e.value(i)->options();
    if (opts.deprecated()) ++c.deprecated_values;
    if (opts.HasExtension(google::api::value_visibility)) ++c.visibility_elsewhere;
  }
  if (e.reserved_range_count() > 0 || e.reserved_name_count() > 0) {
    c.reserved.insert(ReservedRow(e, "enum " + e.full_name()));
  }
}

// The pointer outlives the call because the generated _Name function returns a reference to a
// string with static storage. A number the enum does not know gives an empty name.
const char* BehaviourName(int b) {
  return google::api::FieldBehavior_Name(static_cast<google::api::FieldBehavior>(b)).c_str();
}

// Reached only through CountMessage, which turns map entries away first. The key and value of a
// map are therefore not visited as fields, and what matters about them is read here from the map
// field itself.
void CountField(const FieldDescriptor& f, Census& c) {
  ++c.fields;
  const auto& opts = f.options();
  // For a map, message_type() is the synthetic entry message. Without this branch each map would
  // be recorded as a use of its own generated entry type instead of the type it holds.
  if (f.is_map()) {
    ++c.map_fields;
    if (f.message_type()->map_key()->type() != FieldDescriptor::TYPE_STRING) ++c.maps_not_keyed_by_string;
    const FieldDescriptor* value = f.message_type()->map_value();
    // Null for scalar and enum values, which have no message type to record.
    if (value->message_type() != nullptr) {
      if (value->message_type()->full_name() == "google.protobuf.Struct") ++c.struct_map_values;
      ++c.type_uses[value->message_type()->full_name() + " (map value)"];
    }
  } else if (f.message_type() != nullptr) {
    ++c.type_uses[f.message_type()->full_name()];
  }
  if (f.has_optional_keyword()) ++c.explicit_presence[f.file()->name()];
  if (f.has_default_value()) ++c.defaults;
  // The descriptor always has a JSON name, given or derived, so only a name that differs from the
  // derived one can be noticed. A json_name that spells out the default is not counted.
  if (f.json_name() != LowerCamel(f.name())) ++c.own_json_names;
  if (opts.HasExtension(google::api::resource_reference)) ++c.resource_references;

  // A set drops repeats and sorts by enum number, so the joined key does not depend on the order
  // of the annotations: IMMUTABLE (5) written before REQUIRED (2) still gives
  // "REQUIRED+IMMUTABLE". The per-name counter in the loop takes the raw list, so a mark written
  // twice counts twice there.
  std::set<int> marks;
  for (int i = 0; i < opts.ExtensionSize(google::api::field_behavior); ++i) {
    const int b = opts.GetExtension(google::api::field_behavior, i);
    ++c.behaviours[BehaviourName(b)];
    marks.insert(b);
  }
  if (marks.size() > 1) {
    std::string set;
    for (int b : marks) set += std::string(set.empty() ? "" : "+") + BehaviourName(b);
    ++c.behaviour_sets[set];
  }

  if (opts.HasExtension(google::api::field_visibility)) {
    ++c.visibility[opts.GetExtension(google::api::field_visibility).restriction()];
  }
  // Presence is tested here, not the value: an option set to false still makes its file a user of
  // the own options, while the counters further down need it to be true. The loop can hold these
  // five because their extension identifiers share one C++ type.
  for (const auto* own : {&gateway::api_only, &gateway::db_json, &gateway::db_proto_json, &gateway::show_if_zero,
                          &gateway::db_unique_index}) {
    if (opts.HasExtension(*own)) c.own_option_users.insert(f.file()->name());
  }
  // These two carry text, so their identifiers have another type and cannot join the list above.
  if (opts.HasExtension(gateway::db_index) || opts.HasExtension(gateway::db_unique_named_index)) {
    c.own_option_users.insert(f.file()->name());
  }
  // GetExtension gives the default, false, when the option is absent, so the boolean options need
  // no presence check.
  if (opts.GetExtension(gateway::show_if_zero)) ++c.show_if_zero;
  if (opts.GetExtension(gateway::api_only)) ++c.api_only;
  if (opts.GetExtension(gateway::db_json)) ++c.db_json;
  if (opts.GetExtension(gateway::db_proto_json)) c.db_proto_json.insert(f.full_name());
  // Presence is checked first because reading an absent text option gives an empty string, which
  // would put every field into the map.
  if (opts.HasExtension(gateway::db_index)) c.db_index[f.full_name()] = opts.GetExtension(gateway::db_index);
  if (opts.GetExtension(gateway::db_unique_index)) c.db_unique_index.insert(f.full_name());
  if (opts.HasExtension(gateway::db_unique_named_index)) {
    c.db_unique_named_index[f.full_name()] = opts.GetExtension(gateway::db_unique_named_index);
  }
  if (opts.deprecated()) ++c.deprecated_fields;
  if (opts.HasExtension(buf::validate::field)) {
    // One per annotated field, however many rules the annotation holds.
    ++c.field_rule_sets;
    c.files_with_rules.insert(f.file()->name());
  }
}

// Counts one message and everything declared inside it, then calls itself for nested messages, so
// a message total includes every nesting level.
void CountMessage(const Descriptor& d, Census& c) {
  // The compiler adds a nested entry message for each map field, and it shows up among the nested
  // types. Returning before any counter moves keeps both the entry and its two fields out of the
  // census.
  if (d.options().map_entry()) return;
  ++c.messages;
  const auto& opts = d.options();
  if (opts.deprecated()) c.deprecated_messages.insert(d.full_name());
  if (opts.HasExtension(google::api::message_visibility)) ++c.visibility_elsewhere;
  if (opts.HasExtension(google::api::resource)) c.resources.insert(d.full_name());
  if (opts.HasExtension(gateway::api_resource)) {
    c.api_resources.insert(d.full_name());
    c.own_option_users.insert(d.file()->name());
    const gateway::ApiResource& r = opts.GetExtension(gateway::api_resource);
    // Each api_resource lands in exactly one of the two: the set of top-level kinds, or the tally
    // of its parent type. Their sizes must therefore add up to the number of resources.
    if (r.parent_type().empty()) {
      c.top_level.insert(d.name());
    } else {
      ++c.parent_types[r.parent_type()];
    }
    if (r.has_db_only_fields()) c.has_db_only_fields.insert(d.name());
    if (r.skip_db_mapping()) c.skip_db_mapping.insert(d.name());
    if (r.superuser_only()) c.superuser_only.insert(d.name());
  }
  if (opts.HasExtension(buf::validate::message)) {
    ++c.message_rule_sets;
    c.files_with_rules.insert(d.file()->name());
  }
  c.extension_ranges += d.extension_range_count();
  // An extension declared inside a message counts whatever it extends; only extensions at file
  // level get the exemption made in CountFile.
  c.extensions_outside_options += d.extension_count();
  if (d.reserved_range_count() > 0 || d.reserved_name_count() > 0) {
    c.reserved.insert(ReservedRow(d, d.full_name()));
  }
  // In proto3 each `optional` scalar gets a synthetic oneof. Descriptors place those after the
  // real ones, so counting up to real_oneof_decl_count() leaves them out while the index into
  // oneof_decl() stays right.
  for (int i = 0; i < d.real_oneof_decl_count(); ++i) {
    c.oneofs.insert(d.full_name() + "." + d.oneof_decl(i)->name());
  }

  std::vector<int> numbers;
  for (int i = 0; i < d.field_count(); ++i) {
    CountField(*d.field(i), c);
    numbers.push_back(d.field(i)->number());
  }
  // Has to run before the sort below, which destroys the declaration order this check is about.
  if (!std::is_sorted(numbers.begin(), numbers.end())) ++c.out_of_order_messages;
  std::sort(numbers.begin(), numbers.end());
  // Field numbers are positive and unique, so the largest equals the count only when they are
  // exactly 1 to n. Numbers 1, 2, 4 give 4 against 3, a gap; 1, 2, 3 give 3 against 3. A reserved
  // number below the largest field number is a gap too. The empty test comes first because back()
  // on an empty vector is undefined.
  if (!numbers.empty() && numbers.back() != static_cast<int>(numbers.size())) ++c.messages_with_gaps;

  for (int i = 0; i < d.enum_type_count(); ++i) CountEnum(*d.enum_type(i), c);
  for (int i = 0; i < d.nested_type_count(); ++i) CountMessage(*d.nested_type(i), c);
}

// A method total is stored per service under its full name, while deprecation and visibility marks
// go to the shared "elsewhere" counters, which the test expects to be zero.
void CountService(const ServiceDescriptor& s, Census& c) {
  c.methods[s.full_name()] = s.method_count();
  if (s.options().HasExtension(google::api::api_visibility)) ++c.visibility_elsewhere;
  for (int i = 0; i < s.method_count(); ++i) {
    const auto& opts = s.method(i)->options();
    if (opts.deprecated()) ++c.deprecated_elsewhere;
    if (opts.HasExtension(google::api::method_visibility)) ++c.visibility_elsewhere;
  }
}

// Entry point for one file. It handles what hangs on the file itself and passes messages, enums
// and services on; nested declarations are reached through CountMessage.
void CountFile(const FileDescriptor& f, Census& c) {
  ++c.files;
  if (f.options().deprecated()) ++c.deprecated_elsewhere;
  for (int i = 0; i < f.dependency_count(); ++i) {
    // Direct imports only, and one step per importing file, so the number for a file says how many
    // files of this package name it.
    ++c.imports[f.dependency(i)->name()];
    if (f.dependency(i)->name() == "gateway/options.proto") c.importers_of_options.insert(f.name());
  }
  for (int i = 0; i < f.message_type_count(); ++i) CountMessage(*f.message_type(i), c);
  for (int i = 0; i < f.enum_type_count(); ++i) CountEnum(*f.enum_type(i), c);
  for (int i = 0; i < f.service_count(); ++i) CountService(*f.service(i), c);
  // Extensions may only extend the option messages of descriptor.proto.
  for (int i = 0; i < f.extension_count(); ++i) {
    // The extended message decides, not the file of the extension: own options that extend
    // FieldOptions or MessageOptions pass, because those are declared in descriptor.proto.
    if (f.extension(i)->containing_type()->file()->name() != "google/protobuf/descriptor.proto") {
      ++c.extensions_outside_options;
    }
  }
}

// Every schema file the program carries, by package.
std::map<std::string, Census> TakeCensus() {
  std::vector<std::string> names;
  // The generated pool builds descriptors lazily and cannot list what it holds. The database
  // behind it knows the name of every file linked into the program, and FindFileByName then builds
  // each one on request.
  DescriptorPool::internal_generated_database()->FindAllFileNames(&names);
  std::map<std::string, Census> out;
  for (const std::string& name : names) {
    const FileDescriptor* f = DescriptorPool::generated_pool()->FindFileByName(name);
    // An exact match on the package. Published schemas such as google.protobuf are linked in as
    // well, but they enter the census only as imports and field types.
    if (f != nullptr && (f->package() == "gateway" || f->package() == "admingateway")) {
      // operator[] creates the Census at the first file of a package, so a package without files
      // has no entry at all.
      CountFile(*f, out[f->package()]);
    }
  }
  return out;
}

TEST(SchemaTotals, WholeSchemaInBothPackages) {
  std::map<std::string, Census> census = TakeCensus();
  // Must stop the test here: the lookups below would quietly create an empty Census for a missing
  // package. As only two package names are let through, a size of two means both are there.
  ASSERT_EQ(census.size(), 2u);
  Census& gw = census["gateway"];
  Census& admin = census["admingateway"];

  EXPECT_EQ(gw.files, 71);
  EXPECT_EQ(admin.files, 23);
  EXPECT_EQ(gw.messages, 512);
  EXPECT_EQ(admin.messages, 70);
  EXPECT_EQ(gw.fields, 2313);
  EXPECT_EQ(admin.fields, 202);
  EXPECT_EQ(gw.map_fields, 52);
  EXPECT_EQ(admin.map_fields, 1);
  EXPECT_EQ(gw.maps_not_keyed_by_string + admin.maps_not_keyed_by_string, 0);
  EXPECT_EQ(gw.enums, 75);
  EXPECT_EQ(admin.enums, 5);
  EXPECT_EQ(gw.enum_values, 466);
  EXPECT_EQ(admin.enum_values, 33);
  // Comparing the whole map also fixes that this package has a single service.
  EXPECT_EQ(gw.methods, (std::map<std::string, int>{{"gateway.Gateway", 244}}));
  EXPECT_EQ(admin.methods["admingateway.AdminGateway"], 62);

  EXPECT_EQ(gw.oneofs, (std::set<std::string>{
                           "gateway.BatchInferenceJob.format",
                           "gateway.Cluster.cluster_type",
                           "gateway.Dataset.data_source",
                           "gateway.Deployment.preconfig",
                           "gateway.DeploymentExperiment.traffic_source",
                           "gateway.IdentityProvider.config",
                           "gateway.ListPaymentMethodsResponse.StripePaymentMethod.type",
                           "gateway.Router.strategy",
                           "gateway.TestDeployment.source",
                       }));
  EXPECT_EQ(admin.oneofs, (std::set<std::string>{"admingateway.ValidateTokenRequest.credential"}));

  EXPECT_EQ(gw.explicit_presence, (std::map<std::string, int>{
                                      {"gateway/batch_inference_job.proto", 7},
                                      {"gateway/billing.proto", 5},
                                      {"gateway/deployment_shape_version.proto", 10},
                                      {"gateway/deployment_template.proto", 24},
                                      {"gateway/reinforcement_fine_tuning_job.proto", 6},
                                      {"gateway/reinforcement_learning.proto", 5},
                                      {"gateway/traffic_generator.proto", 2},
                                  }));
  EXPECT_TRUE(admin.explicit_presence.empty());
  EXPECT_EQ(gw.defaults + admin.defaults, 0);
  EXPECT_EQ(gw.extension_ranges + admin.extension_ranges, 0);
  EXPECT_EQ(gw.extensions_outside_options + admin.extensions_outside_options, 0);
  EXPECT_EQ(gw.own_json_names + admin.own_json_names, 0);
  EXPECT_EQ(gw.resource_references + admin.resource_references, 0);

  // These are marks, not fields: a field that is both OPTIONAL and IMMUTABLE adds one to each
  // entry, so the numbers cannot be summed to get annotated fields.
  EXPECT_EQ(gw.behaviours, (std::map<std::string, int>{{"REQUIRED", 437},
                                                        {"OPTIONAL", 1037},
                                                        {"OUTPUT_ONLY", 361},
                                                        {"IMMUTABLE", 241},
                                                        {"INPUT_ONLY", 6}}));
  EXPECT_EQ(admin.behaviours,
            (std::map<std::string, int>{{"REQUIRED", 54}, {"OPTIONAL", 74}, {"OUTPUT_ONLY", 15}}));
  // A copy, so that the other package can be added without changing the Census. Looking up a
  // combination that nobody uses yields zero and a failed comparison, not an error.
  std::map<std::string, int> sets = gw.behaviour_sets;
  for (const auto& [set, n] : admin.behaviour_sets) sets[set] += n;
  EXPECT_EQ(sets["OPTIONAL+IMMUTABLE"], 41);
  EXPECT_EQ(sets["REQUIRED+IMMUTABLE"], 31);
  // Only the sum is fixed: moving a field between these two combinations leaves it at 5.
  EXPECT_EQ(sets["OPTIONAL+OUTPUT_ONLY"] + sets["OPTIONAL+OUTPUT_ONLY+IMMUTABLE"], 5);

  EXPECT_EQ(gw.visibility, (std::map<std::string, int>{{"SUPERUSER_ONLY", 185},
                                                        {"UI_ONLY", 20},
                                                        {"KORV_ONLY", 1},
                                                        {"OWNER_ONLY", 5},
                                                        {"OUTPUT_ONLY", 3},
                                                        {"INTERNAL", 2}}));
  EXPECT_TRUE(admin.visibility.empty());
  EXPECT_EQ(gw.visibility_elsewhere + admin.visibility_elsewhere, 0);

  EXPECT_EQ(gw.show_if_zero, 21);
  EXPECT_EQ(gw.api_only, 8);
  EXPECT_EQ(admin.show_if_zero + admin.api_only, 0);
  EXPECT_EQ(gw.db_json, 18);
  EXPECT_EQ(gw.db_proto_json, (std::set<std::string>{"gateway.DeploymentExperiment.test_deployments"}));
  EXPECT_EQ(gw.db_index, (std::map<std::string, std::string>{
                             {"gateway.Account.oidc_issuer_url", "account_oidc_issuer_url"},
                             {"gateway.User.email", "user_email"}}));
  EXPECT_EQ(gw.db_unique_index,
            (std::set<std::string>{"gateway.CreditCode.code", "gateway.PricingPlan.orb_plan_name"}));
  // Keyed by field because several fields name the same index. Keyed by index, the three Ratelimit
  // fields would collapse into one entry.
  EXPECT_EQ(gw.db_unique_named_index, (std::map<std::string, std::string>{
                                          {"gateway.AbuseRule.target", "idx_abuse_rule_target_and_type"},
                                          {"gateway.AbuseRule.type", "idx_abuse_rule_target_and_type"},
                                          {"gateway.Ratelimit.account", "idx_ratelimit"},
                                          {"gateway.Ratelimit.deployment", "idx_ratelimit"},
                                          {"gateway.Ratelimit.metric", "idx_ratelimit"}}));
  EXPECT_EQ(admin.db_json, 0);

  EXPECT_EQ(gw.deprecated_fields + admin.deprecated_fields, 23);
  EXPECT_EQ(gw.deprecated_values + admin.deprecated_values, 21);
  EXPECT_EQ(gw.deprecated_messages, (std::set<std::string>{"gateway.Evaluation"}));
  EXPECT_TRUE(admin.deprecated_messages.empty());
  EXPECT_EQ(gw.deprecated_elsewhere + admin.deprecated_elsewhere, 0);

  EXPECT_EQ(gw.resources.size(), 55u);
  // Equality of the sets, not just their sizes: a message has either both annotations or neither.
  EXPECT_EQ(gw.api_resources, gw.resources);
  EXPECT_TRUE(admin.resources.empty());
  EXPECT_TRUE(admin.api_resources.empty());
  // These entries add up to 50; with the five top-level kinds below that makes the 55 resources.
  EXPECT_EQ(gw.parent_types, (std::map<std::string, int>{{"Account", 39},
                                                          {"Deployment", 2},
                                                          {"DeploymentShape", 1},
                                                          {"Evaluator", 1},
                                                          {"GenericDeploymentType", 1},
                                                          {"Model", 1},
                                                          {"Reservation", 2},
                                                          {"RlorTrainerJob", 1},
                                                          {"TrainingSessionJob", 1},
                                                          {"TrainingShape", 1}}));
  EXPECT_EQ(gw.top_level,
            (std::set<std::string>{"AbuseRule", "Account", "BlockedImageTagRule", "CreditCode", "Ratelimit"}));
  // Marked only on the kinds whose stored record is known to hold more than
  // the message.
  EXPECT_EQ(gw.has_db_only_fields,
            (std::set<std::string>{"AbuseRule", "Account", "Cluster", "CreditRedemption", "Dataset",
                                   "DatasetValidationJob", "DeployedModel", "Deployment", "DeploymentShard",
                                   "DeveloperPass", "DpoJob", "EagleTrainingJob", "EvaluationJob", "GenericDeployment",
                                   "PricingPlan", "ReinforcementFineTuningJob", "RlorTrainerJob", "Router",
                                   "SupervisedFineTuningJob", "TestResource", "TrafficForker", "TrafficGenerator",
                                   "Trail"}));
  EXPECT_EQ(gw.skip_db_mapping, (std::set<std::string>{"InferenceLog", "RlorTrainerJobCheckpoint"}));
  EXPECT_EQ(gw.superuser_only, (std::set<std::string>{"DeploymentShard"}));

  // Resource descriptors: the type, one pattern, plural and singular, nothing
  // else; most kinds derive every word from the message name.
  int account_level = 0;
  std::set<std::string> own_words;
  std::map<std::string, int> common;  // "field behaviours" -> kinds
  for (const std::string& full : gw.resources) {
    const Descriptor* d = DescriptorPool::generated_pool()->FindMessageTypeByName(full);
    ASSERT_NE(d, nullptr) << full;
    const google::api::ResourceDescriptor& r = d->options().GetExtension(google::api::resource);
    std::vector<const FieldDescriptor*> keys;
    // ListFields returns only fields that are set, so four means type, pattern, plural and
    // singular with no room for a further one. A repeated field is listed once however many
    // elements it has, which is why the number of patterns is checked separately.
    r.GetReflection()->ListFields(r, &keys);
    EXPECT_EQ(keys.size(), 4u) << full;
    EXPECT_EQ(r.type(), "tessaline.ai/" + d->name());
    // Ends the test unless there is exactly one pattern, since pattern(0) is read below.
    ASSERT_EQ(r.pattern_size(), 1) << full;
    std::string lower = d->name();
    // Only the first letter changes: "DeployedModel" becomes "deployedModel". The cast is needed
    // because tolower is undefined for negative char values.
    lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
    // The rule is purely mechanical: "deployedModel" gives "deployedModels", while
    // "policySettings" gives "policySettingses". A kind whose real plural differs from this
    // belongs in the own_words list.
    const std::string plural = lower + (lower.ends_with('s') ? "es" : "s");
    const std::string prefix = "accounts/{AccountId}/";
    const std::string tail = "/{" + d->name() + "Id}";
    const std::string& pattern = r.pattern(0);
    // True when exactly one segment lies between prefix and tail, whatever that segment is. In
    // "accounts/{AccountId}/deployedModels/{DeployedModelId}" the prefix is 21 long and the next
    // slash is at 35; the whole is 53 and the tail 18, and 53 - 18 is 35. A kind nested deeper has
    // an earlier slash and fails.
    if (pattern.starts_with(prefix) && pattern.ends_with(tail) &&
        pattern.find('/', prefix.size()) == pattern.size() - tail.size()) {
      ++account_level;
    }
    // One differing word is enough. A kind nested below another kind always lands here, because
    // its pattern cannot equal the derived one.
    if (pattern != prefix + plural + tail || r.plural() != plural || r.singular() != lower) {
      own_words.insert(d->name());
    }

    EXPECT_EQ(d->field(0)->name(), "name") << full;
    for (const char* name : {"name", "create_time", "update_time", "status", "created_by", "state"}) {
      const FieldDescriptor* f = d->FindFieldByName(name);
      // Not every kind has all six fields; a missing one adds nothing, which is why the totals
      // below differ from field to field.
      if (f == nullptr) continue;
      std::string key = name;
      if (f->message_type() != nullptr) key += " " + f->message_type()->full_name();
      // Only this enum is spelled out. A state field of any other enum type keeps a key without a
      // type, so it is not mixed up with the job states.
      if (f->enum_type() == gateway::JobState_descriptor()) key += " gateway.JobState";
      // Behaviours are added in the order they are written, unlike the sorted sets in CountField,
      // so swapping two annotations on a field moves it to another key.
      for (int i = 0; i < f->options().ExtensionSize(google::api::field_behavior); ++i) {
        key += std::string(" ") + BehaviourName(f->options().GetExtension(google::api::field_behavior, i));
      }
      if (f->options().HasExtension(google::api::field_visibility)) {
        key += " " + f->options().GetExtension(google::api::field_visibility).restriction();
      }
      ++common[key];
    }
  }
  // Judged by the shape of the pattern, not by parent_type, so it need not equal the 39 kinds with
  // parent Account. The 32 kinds outside own_words all have this shape, which leaves 6 with words
  // of their own.
  EXPECT_EQ(account_level, 38);
  EXPECT_EQ(own_words, (std::set<std::string>{
                           "AbuseRule",
                           "Account",
                           "BlockedImageTagRule",
                           "CreditCode",
                           "DatasetValidationJob",
                           "DeploymentReplicaEvent",
                           "DeploymentShapeVersion",
                           "DeploymentShard",
                           "Evaluation",
                           "EvaluationJob",
                           "Evaluator",
                           "EvaluatorVersion",
                           "GenericDeploymentTypeVersion",
                           "InferenceLog",
                           "ModelVersion",
                           "PolicySettings",
                           "PromptTuningJob",
                           "Ratelimit",
                           "ReservationShard",
                           "ReservationUsage",
                           "RlorTrainerJobCheckpoint",
                           "TrainingSession",
                           "TrainingShapeVersion",
                       }));
  // The three "name" rows add up to 52 + 2 + 1 = 55, one for each resource.
  EXPECT_EQ(common["name OUTPUT_ONLY IMMUTABLE"], 52);
  EXPECT_EQ(common["name OUTPUT_ONLY"], 2);
  EXPECT_EQ(common["name"], 1);
  EXPECT_EQ(common["create_time google.protobuf.Timestamp OUTPUT_ONLY IMMUTABLE"], 50);
  EXPECT_EQ(common["update_time google.protobuf.Timestamp OUTPUT_ONLY"], 42);
  EXPECT_EQ(common["status gateway.Status OUTPUT_ONLY"], 25);
  EXPECT_EQ(common["state gateway.JobState OUTPUT_ONLY"], 10);
  // The 28 include the 5 visible to owners only, checked again on the next line, so 23 carry no
  // restriction.
  EXPECT_EQ(common["created_by OUTPUT_ONLY IMMUTABLE"] + common["created_by OUTPUT_ONLY IMMUTABLE OWNER_ONLY"], 28);
  EXPECT_EQ(common["created_by OUTPUT_ONLY IMMUTABLE OWNER_ONLY"], 5);

  EXPECT_EQ(gw.field_rule_sets + admin.field_rule_sets, 122);
  EXPECT_EQ(gw.message_rule_sets + admin.message_rule_sets, 9);
  EXPECT_EQ(gw.field_rule_sets + gw.message_rule_sets, 121);
  // With the 2 files of the other package this gives 27, the same as the number of files importing
  // buf/validate/validate.proto below.
  EXPECT_EQ(gw.files_with_rules.size(), 25u);
  EXPECT_EQ(admin.field_rule_sets + admin.message_rule_sets, 10);
  EXPECT_EQ(admin.files_with_rules.size(), 2u);

  EXPECT_EQ(gw.out_of_order_messages + admin.out_of_order_messages, 30);
  EXPECT_EQ(gw.messages_with_gaps + admin.messages_with_gaps, 43);

  // Rows are compared as whole text, including the file name, so moving a message to another file
  // changes its row even if the reserved numbers stay. Where a row spans two literals, the
  // compiler joins them into one string.
  EXPECT_EQ(gw.reserved,
            (std::set<std::string>{
                "gateway/account.proto enum gateway.Account.AccountType: 1 3 4 |",
                "gateway/account_rate_limit.proto gateway.GetAccountServerlessTokenUsageRequest: 5 6 | "
                "include_total_peak_tokens_per_minute include_total_average_tokens_per_minute",
                "gateway/account_rate_limit.proto gateway.GetAccountServerlessTokenUsageResponse: 1 2 | "
                "total_peak_tokens_per_minute total_average_tokens_per_minute",
                "gateway/batch_inference_job.proto gateway.BatchInferenceJob: 20 26 |",
                "gateway/deployed_model.proto enum gateway.DeployedModel.State: 5 |",
                "gateway/deployment.proto gateway.Deployment: 59 70 72 | enable_mtp",
                "gateway/deployment.proto gateway.SchedulingOptions: 1 |",
                "gateway/deployment_shape.proto gateway.CreateDeploymentShapeRequest: 4 | disable_size_validation",
                "gateway/deployment_shape.proto gateway.UpdateDeploymentShapeRequest: 3 | disable_size_validation",
                "gateway/dpo.proto gateway.DpoJob: 12 |",
                "gateway/eagle_training_job.proto gateway.EagleTrainingJob: 32 | timeout",
                "gateway/evaluation_job.proto gateway.CreateEvaluationJobRequest: 4 |",
                "gateway/evaluation_job.proto gateway.EvaluationJob: 13 |",
                "gateway/model.proto gateway.Model: 51 52 |",
                "gateway/reinforcement_fine_tuning_job.proto gateway.ReinforcementFineTuningJob: 21 |",
                "gateway/reservation_shard.proto gateway.ReservationShard: 4 | accelerator_count",
                "gateway/rlor_trainer_job.proto gateway.RlorTrainerJob: 14 17 34 |",
                "gateway/router.proto gateway.Router: 11 |",
                "gateway/training_shape.proto gateway.ListTrainingShapesRequest: 7 |",
                "gateway/training_shape.proto gateway.TrainingShape: 15 | deployment_image_tag",
            }));
  EXPECT_TRUE(admin.reserved.empty());

  // Importers from both packages are added together, since a published file may be used by either.
  std::map<std::string, int> imports = gw.imports;
  for (const auto& [file, n] : admin.imports) imports[file] += n;
  std::map<std::string, int> published;
  for (const auto& [file, n] : imports) {
    // Own files are recognised by their path and left out, so any new outside dependency shows up
    // as an extra entry. They remain in `imports`, which is read again further down.
    if (!file.starts_with("gateway/") && !file.starts_with("admin_gateway/")) published[file] = n;
  }
  // The documentation example on Secret.value is not carried, so no OpenAPI
  // annotations are imported.
  EXPECT_EQ(published, (std::map<std::string, int>{
                           {"buf/validate/validate.proto", 27},
                           {"google/api/annotations.proto", 1},
                           {"google/api/field_behavior.proto", 86},
                           {"google/api/resource.proto", 53},
                           {"google/api/visibility.proto", 33},
                           {"google/longrunning/operations.proto", 2},
                           {"google/protobuf/descriptor.proto", 1},
                           {"google/protobuf/duration.proto", 8},
                           {"google/protobuf/empty.proto", 2},
                           {"google/protobuf/field_mask.proto", 58},
                           {"google/protobuf/struct.proto", 5},
                           {"google/protobuf/timestamp.proto", 59},
                           {"google/type/date.proto", 3},
                           {"google/type/money.proto", 6},
                       }));
  // Seven files import the own options for `sensitive` alone.
  std::set<std::string> option_importers = gw.importers_of_options;
  option_importers.insert(admin.importers_of_options.begin(), admin.importers_of_options.end());
  // Kept as a sum so both parts stay readable: 54 files using some other own option and 7 that do
  // not, 61 in all.
  EXPECT_EQ(option_importers.size(), 54u + 7u);
  int for_more_than_sensitive = 0;
  for (const std::string& file : option_importers) {
    // own_option_users is not filled for `sensitive`, so an importer found in neither set is one
    // of the seven.
    if (gw.own_option_users.contains(file) || admin.own_option_users.contains(file)) ++for_more_than_sensitive;
  }
  EXPECT_EQ(for_more_than_sensitive, 54);
  EXPECT_EQ(imports["gateway/status.proto"], 26);
  EXPECT_EQ(imports["gateway/deployment.proto"], 26);

  // Merged over both packages like the imports. Direct uses and map values have separate keys, so
  // the 4 direct uses of Struct below do not include the map that holds one.
  std::map<std::string, int> uses = gw.type_uses;
  for (const auto& [type, n] : admin.type_uses) uses[type] += n;
  EXPECT_EQ(uses["google.protobuf.Timestamp"], 161);
  EXPECT_EQ(uses["google.protobuf.FieldMask"], 146);
  EXPECT_EQ(uses["google.protobuf.Duration"], 17);
  EXPECT_EQ(uses["google.type.Money"], 25);
  EXPECT_EQ(uses["google.protobuf.Struct"], 4);
  EXPECT_EQ(uses["google.protobuf.Struct (map value)"], 1);
  EXPECT_EQ(uses["google.type.Date"], 4);
}

}  // namespace
