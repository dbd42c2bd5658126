// Facts of the account and access schema files that printers, the editor,
// the generic runners and sign-in rely on: declaration orders, presence,
// oneofs, retired numbers, visibility, resource words and credential marks.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "buf/validate/validate.pb.h"
#include "control_plane/protos/tests/schema_lookup.h"
#include "gateway/options.pb.h"
#include "google/api/field_behavior.pb.h"
#include "google/api/resource.pb.h"
#include "google/api/visibility.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;
using google::api::FieldBehavior;
using schema_test::AllMessages;
using schema_test::Behaviors;
using schema_test::Field;
using schema_test::FieldNumbers;
using schema_test::FieldsWhere;
using schema_test::File;
using schema_test::New;
using schema_test::Pool;
using schema_test::Restriction;

// Every schema file of accounts and access.
const std::vector<std::string>& AccountFiles() {
  // Built on the first call and shared by reference afterwards. The whole-schema sweeps below walk
  // this list and compare against exact sets, so a path added here brings its resources, enums,
  // retired numbers and marked fields into those expectations. The strings are import paths,
  // because File looks descriptors up by them.
  static const std::vector<std::string> files = {
      "gateway/abuse_rule.proto",
      "gateway/account.proto",
      "gateway/account_rate_limit.proto",
      "gateway/api_key.proto",
      "gateway/audit_log.proto",
      "gateway/billing.proto",
      "gateway/blocked_image_tag_rule.proto",
      "gateway/credit_code.proto",
      "gateway/developer_pass.proto",
      "gateway/feature_flag.proto",
      "gateway/identity_provider.proto",
      "gateway/notification_settings.proto",
      "gateway/policy_settings.proto",
      "gateway/pricing_plan.proto",
      "gateway/quota.proto",
      "gateway/ratelimit.proto",
      "gateway/secret.proto",
      "gateway/session_token.proto",
      "gateway/sign_in.proto",
      "gateway/trail.proto",
      "gateway/user.proto",
  };
  return files;
}

// Flattens the listed files into one vector for the tests that need more than a yes or no per
// field. The pointers are borrowed from the descriptor pool, so callers must not delete them.
std::vector<const FieldDescriptor*> AllFields() {
  std::vector<const FieldDescriptor*> out;
  for (const std::string& name : AccountFiles()) {
    const FileDescriptor* file = File(name);
    // ASSERT macros need a void function, so a file that is not found is skipped here. Tests that
    // walk the files themselves assert on the same lookup and report it.
    if (file == nullptr) continue;
    for (const Descriptor* d : AllMessages(*file)) {
      // The index passed to field() is the position in the source text, not the field number, so
      // fields come out in declaration order within a message.
      for (int i = 0; i < d->field_count(); ++i) out.push_back(d->field(i));
    }
  }
  return out;
}

TEST(AccountSchema, EveryFileIsProto3InPackageGateway) {
  // The checks sit in the shared helper; this test decides which files they run on.
  schema_test::ExpectPlainGatewayFiles(AccountFiles());
}

// Printers emit fields in declaration order, so a transcription sorted by
// number prints differently.
TEST(AccountSchema, DeclarationOrdersThatDifferFromNumberOrder) {
  // Each row lists the complete field numbers of a message in source order. In User, number 2
  // stands eighth, after number 5, so it prints late although its number is low. Rows that only
  // ascend pin gaps instead: CreditRedemption goes from 2 to 4, and BillcomInvoice from 13 to 18.
  const std::vector<std::pair<std::string, std::vector<int>>> cases = {
      {"gateway.User", {1, 3, 9, 10, 11, 12, 5, 2, 4, 6, 7, 8, 13}},
      {"gateway.Account",
       {1, 2, 3, 4, 5, 6, 9, 7, 8, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23,
        24, 25, 26, 27}},
      {"gateway.ListAccountsRequest", {2, 3, 4, 5, 6, 7}},
      {"gateway.Quota", {1, 2, 3, 6, 4, 5}},
      {"gateway.Ratelimit", {1, 2, 3, 4, 5, 6, 7, 10, 8, 9}},
      {"gateway.Trail", {1, 2, 3, 9, 4, 5, 6, 7, 8}},
      {"gateway.BlockedImageTagRule", {1, 2, 3, 4, 7, 5, 6}},
      {"gateway.ListAuditLogsRequest", {1, 2, 3, 8, 4, 5, 6, 7, 9}},
      {"gateway.ListInvoicesResponse", {1, 4, 2, 3}},
      {"gateway.BillcomInvoice", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 18}},
      {"gateway.ApiKey", {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"gateway.CreditRedemption", {1, 2, 4}},
      {"gateway.GetAccountServerlessTokenUsageRequest", {1, 2, 3, 4, 7, 8}},
      {"gateway.GetAccountServerlessTokenUsageResponse",
       {4, 5, 6, 7, 8, 9, 10}},
  };
  // A message that cannot be found ends the whole test, while a wrong order is reported and the
  // loop goes on to the next row.
  for (const auto& [name, want] : cases) {
    const Descriptor* d = schema_test::Message(name);
    ASSERT_NE(d, nullptr);
    // The vectors are compared whole, so adding or removing a field fails as surely as moving one.
    // A new field needs its number inserted in the row at the position where it is declared.
    EXPECT_EQ(FieldNumbers(*d), want) << name;
  }
  // Spot-check names so that a number on the wrong field is caught too.
  const Descriptor* user = schema_test::Message("gateway.User");
  // ASSERT is needed before the loop below, which would otherwise follow a null descriptor.
  ASSERT_NE(user, nullptr);
  std::vector<std::string> names;
  for (int i = 0; i < user->field_count(); ++i) {
    // Names are gathered by the same index order as the numbers in the row above, so the two lists
    // line up: position 2 is number 9 and first_name, position 7 is number 2 and role.
    names.push_back(user->field(i)->name());
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "name", "display_name", "first_name", "last_name",
                       "stated_role", "service_account", "create_time", "role",
                       "email", "state", "status", "update_time",
                       "permission_preset"}));
  const Descriptor* account = schema_test::Message("gateway.Account");
  ASSERT_NE(account, nullptr);
  // Positions count from zero. The Account row begins 1, 2, 3, 4, 5, 6, 9, 7, so position 5 holds
  // number 6, position 6 holds number 9 and position 7 holds number 7. Sorting by number would
  // push email behind state.
  EXPECT_EQ(account->field(5)->name(), "account_type");
  EXPECT_EQ(account->field(6)->name(), "email");
  EXPECT_EQ(account->field(7)->name(), "state");
  const FieldDescriptor* order_by =
      Field("gateway.ListFeatureFlagsRequest", "order_by");
  const FieldDescriptor* filter =
      Field("gateway.ListFeatureFlagsRequest", "filter");
  ASSERT_NE(order_by, nullptr);
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(order_by->number(), 4);
  EXPECT_EQ(filter->number(), 5);
  // Numbers alone would still match if the two declarations were swapped in the source. Comparing
  // the indexes fixes the printed order, with order_by ahead of filter.
  EXPECT_LT(order_by->index(), filter->index());
}

TEST(AccountSchema, ExplicitPresenceOnlyOnTheFiveLineItemTexts) {
  // Counts the optional keyword per file. A file without such a field gets no entry, so comparing
  // the whole map also proves that the other files have none.
  std::map<std::string, int> per_file;
  for (const FieldDescriptor* f : AllFields()) {
    // This asks for the written keyword, not for presence in general. Submessage fields and oneof
    // members track presence too, but they do not count here.
    if (f->has_optional_keyword()) ++per_file[f->file()->name()];
  }
  EXPECT_EQ(per_file, (std::map<std::string, int>{{"gateway/billing.proto", 5}}));
  // The count above gives the file and the amount; this set says which fields they are, so
  // exchanging one optional field for another is caught.
  EXPECT_EQ(FieldsWhere(AccountFiles(), [](const FieldDescriptor& f) {
              return f.has_optional_keyword();
            }),
            (std::set<std::string>{"gateway.LineItem.category",
                                   "gateway.LineItem.grouping_key",
                                   "gateway.LineItem.grouping_value",
                                   "gateway.LineItem.secondary_grouping_key",
                                   "gateway.LineItem.secondary_grouping_value"}));

  // An empty category is not the same as none, on the wire as well.
  std::unique_ptr<Message> empty = New("gateway.LineItem");
  ASSERT_NE(empty, nullptr);
  // The descriptor is taken from the message itself, because reflection accepts only field
  // descriptors that belong to the message's own type.
  const FieldDescriptor* category =
      empty->GetDescriptor()->FindFieldByName("category");
  ASSERT_NE(category, nullptr);
  const auto* reflection = empty->GetReflection();
  // A fresh message has no category, which gives the later check its meaning: presence must come
  // from the set call and not from a default.
  EXPECT_FALSE(reflection->HasField(*empty, category));
  // For a proto3 string without the optional keyword, storing an empty text would leave HasField
  // false and write nothing. With the keyword, the field is marked present and serialized as a tag
  // with length zero.
  reflection->SetString(empty.get(), category, "");
  // New() on the instance gives an empty message of the same type, so the reflection and field
  // descriptor already held also work on the copy. The caller owns the raw pointer, hence the
  // unique_ptr.
  std::unique_ptr<Message> back(empty->New());
  ASSERT_TRUE(back->ParseFromString(empty->SerializeAsString()));
  EXPECT_TRUE(reflection->HasField(*back, category));
}

TEST(AccountSchema, RealOneofsArePaymentMethodTypeAndProviderConfig) {
  // Maps the full name of a oneof to its member names in declaration order, so the comparison
  // below fixes the members and their order as well as the oneofs.
  std::map<std::string, std::vector<std::string>> oneofs;
  for (const std::string& name : AccountFiles()) {
    const FileDescriptor* file = File(name);
    ASSERT_NE(file, nullptr);
    for (const Descriptor* d : AllMessages(*file)) {
      // Every proto3 optional field sits in a synthetic oneof of its own, as the five LineItem
      // texts do. The real count leaves those out. Real oneofs come first in the declaration list,
      // so the same index is right for oneof_decl.
      for (int i = 0; i < d->real_oneof_decl_count(); ++i) {
        const auto* o = d->oneof_decl(i);
        for (int j = 0; j < o->field_count(); ++j) {
          oneofs[o->full_name()].push_back(o->field(j)->name());
        }
      }
    }
  }
  // A oneof introduced in one of the listed files fails here until it is entered, even if no other
  // test looks at its message.
  EXPECT_EQ(oneofs,
            (std::map<std::string, std::vector<std::string>>{
                {"gateway.IdentityProvider.config",
                 {"saml_config", "oidc_config"}},
                {"gateway.ListPaymentMethodsResponse.StripePaymentMethod.type",
                 {"card", "us_bank_account"}}}));

  // The oneof members keep their place among the other fields.
  const Descriptor* idp = schema_test::Message("gateway.IdentityProvider");
  ASSERT_NE(idp, nullptr);
  // The numbers run from 1 to 16 without a gap, with the members of config among them, since a
  // message's field list includes oneof members.
  EXPECT_EQ(FieldNumbers(*idp),
            (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                              15, 16}));

  // Setting one member clears the other.
  std::unique_ptr<Message> method =
      New("gateway.ListPaymentMethodsResponse.StripePaymentMethod");
  ASSERT_NE(method, nullptr);
  const Descriptor* md = method->GetDescriptor();
  const auto* reflection = method->GetReflection();
  // MutableMessage creates the submessage and selects it, even though nothing is written into it.
  // Selecting card first gives the next call something to clear.
  reflection->MutableMessage(method.get(), md->FindFieldByName("card"));
  reflection->MutableMessage(method.get(),
                             md->FindFieldByName("us_bank_account"));
  // HasField on a oneof member asks whether that member is the selected one, so it turns false as
  // soon as the bank account takes over.
  EXPECT_FALSE(reflection->HasField(*method, md->FindFieldByName("card")));
  // Comparing pointers is enough, since a pool holds one descriptor per field and both sides start
  // from the same message descriptor. Index 0 is the oneof named type, the single one in this
  // message.
  EXPECT_EQ(reflection->GetOneofFieldDescriptor(*method, md->oneof_decl(0)),
            md->FindFieldByName("us_bank_account"));
}

TEST(AccountSchema, RetiredNumbersAndNames) {
  // Looked up in the pool by full name because this is an enum, while the Message helper used
  // elsewhere returns message descriptors.
  const EnumDescriptor* type =
      Pool().FindEnumTypeByName("gateway.Account.AccountType");
  ASSERT_NE(type, nullptr);
  // Each retired number stands alone; none is a range.
  std::vector<std::pair<int, int>> ranges;
  // Enum reserved ranges include their end, so a lone retired 3 reads as {3, 3}. Writing the
  // neighbours 3 and 4 as one span would give {3, 4} and fail. Message ranges, checked further
  // down, exclude their end and need a different comparison.
  for (int i = 0; i < type->reserved_range_count(); ++i) {
    ranges.emplace_back(type->reserved_range(i)->start,
                        type->reserved_range(i)->end);
  }
  EXPECT_EQ(ranges, (std::vector<std::pair<int, int>>{{1, 1}, {3, 3}, {4, 4}}));
  EXPECT_EQ(type->reserved_name_count(), 0);
  // ASSERT protects the two reads of index 1. The second value carries number 2 because number 1
  // is retired, so position and number differ from here on.
  ASSERT_EQ(type->value_count(), 2);
  EXPECT_EQ(type->value(1)->name(), "ENTERPRISE");
  EXPECT_EQ(type->value(1)->number(), 2);

  struct Retired {
    const char* message;
    std::vector<int> numbers;
    std::vector<std::string> names;
  };
  // The type is spelled out on the elements because a loop over a bare braced list has no element
  // type to deduce.
  for (const Retired& r :
       {Retired{"gateway.GetAccountServerlessTokenUsageRequest",
                {5, 6},
                {"include_total_peak_tokens_per_minute",
                 "include_total_average_tokens_per_minute"}},
        Retired{"gateway.GetAccountServerlessTokenUsageResponse",
                {1, 2},
                {"total_peak_tokens_per_minute",
                 "total_average_tokens_per_minute"}}}) {
    // The texts in the table are full names with the package, so they go to the lookup unchanged.
    const Descriptor* d = schema_test::Message(r.message);
    ASSERT_NE(d, nullptr);
    std::vector<int> numbers;
    for (int i = 0; i < d->reserved_range_count(); ++i) {
      const auto* range = d->reserved_range(i);
      // Retired number 5 is stored as start 5 and end 6. Requiring a width of one means that start
      // alone describes the range, which is why only start is collected below. A span written as 5
      // to 6 would be start 5 and end 7 and fail.
      EXPECT_EQ(range->end, range->start + 1) << r.message;  // end exclusive
      numbers.push_back(range->start);
    }
    EXPECT_EQ(numbers, r.numbers) << r.message;
    std::vector<std::string> names;
    // Names are reserved separately from numbers. Reserving both keeps a later field from reusing
    // the old number on the wire and the old name in JSON or text form.
    for (int i = 0; i < d->reserved_name_count(); ++i) {
      names.push_back(d->reserved_name(i));
    }
    EXPECT_EQ(names, r.names) << r.message;
  }

  // Nothing else in these files retires numbers or names; plain gaps such as
  // Account 10, 11, 20 or ApiKey 4 are not retired.
  std::set<std::string> with_reserved;
  // Sweeps the listed files for reserved entries, so that retiring something in another message
  // must be recorded in the expected set.
  for (const std::string& name : AccountFiles()) {
    const FileDescriptor* file = File(name);
    ASSERT_NE(file, nullptr);
    for (const Descriptor* d : AllMessages(*file)) {
      // Counts are added so that a message with only numbers or only names retired is also noted.
      if (d->reserved_range_count() + d->reserved_name_count() > 0) {
        with_reserved.insert(d->full_name());
      }
      // Nested enums are reached through the message that holds them and recorded under their own
      // full name. That is why the expected set holds Account.AccountType but not Account, which
      // reserves nothing itself.
      for (int i = 0; i < d->enum_type_count(); ++i) {
        if (d->enum_type(i)->reserved_range_count() > 0) {
          with_reserved.insert(d->enum_type(i)->full_name());
        }
      }
    }
  }
  EXPECT_EQ(with_reserved,
            (std::set<std::string>{
                "gateway.Account.AccountType",
                "gateway.GetAccountServerlessTokenUsageRequest",
                "gateway.GetAccountServerlessTokenUsageResponse"}));

  // A retired field sent by an old peer survives as an unknown field.
  std::unique_ptr<Message> old =
      New("gateway.GetAccountServerlessTokenUsageRequest");
  ASSERT_NE(old, nullptr);
  // Writes number 5 as a varint straight into the unknown field set, as a peer with the old schema
  // would send it. The message declares 1, 2, 3, 4, 7 and 8, so the parser has no field for it.
  old->GetReflection()->MutableUnknownFields(old.get())->AddVarint(5, 1);
  std::unique_ptr<Message> back(old->New());
  ASSERT_TRUE(back->ParseFromString(old->SerializeAsString()));
  // Unknown fields are serialized along with the known ones and kept again on parsing, so the
  // round trip must leave exactly one entry.
  EXPECT_EQ(back->GetReflection()->GetUnknownFields(*back).field_count(), 1);
}

TEST(AccountSchema, VisibilityRestrictions) {
  // The comparison is exact: a field qualifies when its restriction text is this label and nothing
  // else. An unrestricted field gives an empty text and drops out.
  const auto ui_only = [](const FieldDescriptor& f) {
    return Restriction(f) == "UI_ONLY";
  };
  // Set equality works in both directions, so hiding one more field fails like exposing one of
  // these. The two filter option names are written as adjacent literals, which the language joins
  // into one string.
  EXPECT_EQ(FieldsWhere(AccountFiles(), ui_only),
            (std::set<std::string>{
                "gateway.Account.stripe_customer_id",
                "gateway.Account.intended_use",
                "gateway.Account.goals",
                "gateway.Account.goals_other_text",
                "gateway.Account.use_cases",
                "gateway.Account.use_cases_other_text",
                "gateway.Account.has_usage",
                "gateway.User.first_name",
                "gateway.User.last_name",
                "gateway.User.stated_role",
                "gateway.ListPaymentMethodsResponse.pending_checkout_sessions",
                "gateway.GetAccountUsageFilterOptionsResponse."
                "serverless_filter_options",
                "gateway.GetAccountUsageFilterOptionsResponse."
                "dedicated_deployment_filter_options"}));
  // A field has one restriction text, so it cannot appear both here and in the set above. Moving a
  // field from one audience to the other changes two expectations.
  EXPECT_EQ(FieldsWhere(AccountFiles(), [](const FieldDescriptor& f) {
              return Restriction(f) == "SUPERUSER_ONLY";
            }),
            (std::set<std::string>{
                "gateway.Account.prometheus_endpoint",
                "gateway.Account.athena_cost_usage_report_bucket",
                "gateway.Account.oidc_issuer_url",
                "gateway.Account.oidc_client_id",
                "gateway.Account.cognito_domain",
                "gateway.Account.wandb_config",
                "gateway.Account.langfuse_config",
                "gateway.ListAccountsRequest.show_all",
                "gateway.DeleteAccountRequest.force",
                "gateway.ApiKey.superuser",
                "gateway.Quota.create_time",
                "gateway.PricingPlan.contract_url",
                "gateway.PricingPlan.orb_plan_name"}));
  // No other restriction text occurs here.
  EXPECT_TRUE(FieldsWhere(AccountFiles(), [](const FieldDescriptor& f) {
                // A misspelled label or a combined one, such as both names joined by a comma,
                // equals neither constant. It would be absent from both sets above and is caught
                // here instead.
                const std::string r = Restriction(f);
                return !r.empty() && r != "UI_ONLY" && r != "SUPERUSER_ONLY";
              }).empty());
}

TEST(AccountSchema, FieldBehaviorsOfTheUnusualFields) {
  using B = FieldBehavior;
  // The expected behaviors are a vector, so their order counts as well. The row for
  // oidc_issuer_url has INPUT_ONLY before OPTIONAL, and the reverse would fail.
  struct Case {
    const char* message;
    const char* field;
    std::vector<B> want;
  };
  // An empty list means that the field carries no behavior annotation at all, which is a fact
  // worth pinning for a field like Quota.value. This table is a selection, so a field without a
  // row is not checked here.
  const std::vector<Case> cases = {
      {"gateway.Account", "name", {B::OUTPUT_ONLY, B::IMMUTABLE}},
      {"gateway.Account", "email", {B::REQUIRED}},
      {"gateway.Account", "oidc_issuer_url", {B::INPUT_ONLY, B::OPTIONAL}},
      {"gateway.Account", "suspend_state", {B::OUTPUT_ONLY, B::IMMUTABLE}},
      {"gateway.User", "role", {B::REQUIRED}},
      {"gateway.User", "service_account", {B::OPTIONAL, B::IMMUTABLE}},
      {"gateway.ApiKey",
       "key_id",
       {B::OPTIONAL, B::OUTPUT_ONLY, B::IMMUTABLE}},
      {"gateway.ApiKey", "key", {B::OPTIONAL, B::OUTPUT_ONLY, B::IMMUTABLE}},
      {"gateway.Secret", "name", {B::REQUIRED}},
      {"gateway.Secret", "value", {B::INPUT_ONLY}},
      {"gateway.GetOAuthArgumentsRequest", "account_id", {B::REQUIRED}},
      {"gateway.GetOAuthArgumentsResponse", "issuer_url", {}},
      {"gateway.AuditLogEntry", "status", {}},
      {"gateway.AuditLogEntry", "api_key_id", {B::OPTIONAL}},
      {"gateway.ListAuditLogsRequest", "email", {}},
      {"gateway.Quota", "value", {}},
      {"gateway.Quota", "usage", {B::OUTPUT_ONLY, B::IMMUTABLE}},
      {"gateway.Quota", "create_time", {B::OUTPUT_ONLY}},
      {"gateway.CreditCode", "name", {B::OUTPUT_ONLY}},
      {"gateway.CreditCode", "max_redemption_count", {}},
      {"gateway.CreditRedemption", "name", {B::OUTPUT_ONLY}},
      {"gateway.DeveloperPass", "state", {B::OPTIONAL}},
      {"gateway.AbuseRule", "reason", {}},
      {"gateway.Ratelimit", "metric", {B::REQUIRED, B::IMMUTABLE}},
      {"gateway.PricingPlan", "billing_type", {B::REQUIRED, B::IMMUTABLE}},
      {"gateway.TrailMetrics", "total_token_count", {B::OUTPUT_ONLY}},
      {"gateway.NotificationSettings", "monthly_spend_thresholds", {}},
  };
  for (const Case& c : cases) {
    // A renamed field makes the lookup return null, which stops the test before the descriptor is
    // used.
    const FieldDescriptor* f = Field(c.message, c.field);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Behaviors(*f), c.want) << f->full_name();
  }
}

// Own field options: the editor and the flag form read api_only and
// deprecated; the storage hints are carried for the service.
TEST(AccountSchema, OwnFieldOptions) {
  // GetExtension on an unset boolean option returns false, so fields that do not mention the
  // option fall out without a separate presence check. The same holds for the other boolean
  // options in this test.
  EXPECT_EQ(FieldsWhere(AccountFiles(), [](const FieldDescriptor& f) {
              return f.options().GetExtension(gateway::api_only);
            }),
            (std::set<std::string>{"gateway.Account.suspend_state",
                                   "gateway.DeveloperPass.state"}));
  // The deprecated mark is a standard protobuf field option, so it has its own accessor and needs
  // no extension.
  EXPECT_EQ(FieldsWhere(AccountFiles(), [](const FieldDescriptor& f) {
              return f.options().deprecated();
            }),
            (std::set<std::string>{
                "gateway.AccountUsage.ServerlessUsage.model_name",
                "gateway.AccountUsage.ServerlessUsage.api_key_id"}));
  // The empty expectation is deliberate as a check: the first field in these files that sets
  // show_if_zero fails here and has to be listed.
  EXPECT_EQ(FieldsWhere(AccountFiles(), [](const FieldDescriptor& f) {
              return f.options().GetExtension(gateway::show_if_zero);
            }),
            std::set<std::string>{});
  // A set of names is enough for a boolean storage hint. The two hints that carry a text are
  // collected further down together with their values.
  EXPECT_EQ(FieldsWhere(AccountFiles(), [](const FieldDescriptor& f) {
              return f.options().GetExtension(gateway::db_json);
            }),
            (std::set<std::string>{"gateway.Account.notification_settings",
                                   "gateway.PolicySettings.rules"}));
  // This option is a plain flag. The named variant read below is a separate option with a text, so
  // a field marked with one does not show up under the other.
  EXPECT_EQ(FieldsWhere(AccountFiles(), [](const FieldDescriptor& f) {
              return f.options().GetExtension(gateway::db_unique_index);
            }),
            (std::set<std::string>{"gateway.CreditCode.code",
                                   "gateway.PricingPlan.orb_plan_name"}));

  // These options hold an index name, so the maps keep the text with the field and a renamed index
  // fails too.
  std::map<std::string, std::string> indexes;
  std::map<std::string, std::string> named;
  for (const FieldDescriptor* f : AllFields()) {
    // An unset text option reads as an empty string, which is taken as no index and gets no entry.
    const std::string index = f->options().GetExtension(gateway::db_index);
    if (!index.empty()) indexes[f->full_name()] = index;
    const std::string unique =
        f->options().GetExtension(gateway::db_unique_named_index);
    if (!unique.empty()) named[f->full_name()] = unique;
  }
  EXPECT_EQ(indexes, (std::map<std::string, std::string>{
                         {"gateway.Account.oidc_issuer_url",
                          "account_oidc_issuer_url"},
                         {"gateway.User.email", "user_email"}}));
  // Fields may repeat a name, as deployment, account and metric of Ratelimit do. The map is keyed
  // by field, so dropping the name from one of the three still shows as a difference.
  EXPECT_EQ(named, (std::map<std::string, std::string>{
                       {"gateway.AbuseRule.target",
                        "idx_abuse_rule_target_and_type"},
                       {"gateway.AbuseRule.type",
                        "idx_abuse_rule_target_and_type"},
                       {"gateway.Ratelimit.deployment", "idx_ratelimit"},
                       {"gateway.Ratelimit.account", "idx_ratelimit"},
                       {"gateway.Ratelimit.metric", "idx_ratelimit"}}));
}

// Dry runs and printers mask what is marked; the new API key is shown once on
// purpose and stays unmarked.
TEST(AccountSchema, CredentialsAreMarkedSensitive) {
  // The set is exact, so a credential field added to these files has to be marked and entered here
  // together. Taking a mark away fails as well.
  EXPECT_EQ(FieldsWhere(AccountFiles(), [](const FieldDescriptor& f) {
              return f.options().GetExtension(gateway::sensitive);
            }),
            (std::set<std::string>{
                "gateway.Secret.value",
                "gateway.OidcConfig.client_secret",
                "gateway.RefreshSessionTokenRequest.refresh_token",
                "gateway.RefreshSessionTokenResponse.token",
                "gateway.RefreshSessionTokenResponse.refresh_token",
                "gateway.ExportBillingMetricsResponse.signed_urls"}));
  // Being absent from the set above would also hold if the field were renamed or removed. Looking
  // it up directly proves that it exists and is unmarked.
  const FieldDescriptor* key = Field("gateway.ApiKey", "key");
  ASSERT_NE(key, nullptr);
  EXPECT_FALSE(key->options().GetExtension(gateway::sensitive));
  // The account's tracking key is marked in the shared message it reuses.
  const FieldDescriptor* wandb = Field("gateway.Account", "wandb_config");
  ASSERT_NE(wandb, nullptr);
  // message_type() is null for a field that is not a message, so this is checked before the type's
  // name and file are read.
  ASSERT_NE(wandb->message_type(), nullptr);
  EXPECT_EQ(wandb->message_type()->full_name(), "gateway.WandbConfig");
  // The file wandb.proto is not in AccountFiles, so its fields cannot appear in the set above.
  // Pinning the type and its file shows that Account reuses the shared message and does not
  // declare a copy.
  EXPECT_EQ(wandb->message_type()->file()->name(), "gateway/wandb.proto");
}

TEST(AccountSchema, SharedTypesComeFromTheirOwnFiles) {
  struct Case {
    const char* message;
    const char* field;
    const char* type;
    const char* file;
  };
  // A row must name a message or enum field, because the loop reads the type from one of those two
  // descriptors. A scalar field has neither and belongs in a separate check, as the text field
  // after the loop does.
  for (const Case& c : {
           Case{"gateway.Account", "status", "gateway.Status",
                "gateway/status.proto"},
           Case{"gateway.Account", "notification_settings",
                "gateway.NotificationSettings",
                "gateway/notification_settings.proto"},
           Case{"gateway.CreateAccountRequest", "user", "gateway.User",
                "gateway/user.proto"},
           Case{"gateway.ListAccountServerlessRateLimitsResponse", "series",
                "gateway.TimeSeries", "gateway/deployment.proto"},
           Case{"gateway.GetReservationDataResponse.ReservationDataByType",
                "accelerator_type", "gateway.AcceleratorType",
                "gateway/deployment.proto"},
           Case{"gateway.PricingPlan.AcceleratorHourBillingConfig",
                "accelerator_type", "gateway.AcceleratorType",
                "gateway/deployment.proto"},
           Case{"gateway.AuditLogEntry", "payload", "google.protobuf.Struct",
                "google/protobuf/struct.proto"},
           Case{"gateway.BillcomInvoice", "invoice_date", "google.type.Date",
                "google/type/date.proto"},
       }) {
    const FieldDescriptor* f = Field(c.message, c.field);
    ASSERT_NE(f, nullptr);
    // A field has a message type or an enum type, and the accessor for the other kind returns
    // null. The accelerator_type rows take the enum branch, while payload takes the message branch
    // with google.protobuf.Struct.
    const std::string type = f->message_type() != nullptr
                                 ? f->message_type()->full_name()
                                 : f->enum_type()->full_name();
    // The file is compared besides the type name because it tells which import supplies the type.
    // Both expressions test the same condition, so name and file come from one descriptor.
    const std::string file = f->message_type() != nullptr
                                 ? f->message_type()->file()->name()
                                 : f->enum_type()->file()->name();
    EXPECT_EQ(type, c.type) << f->full_name();
    EXPECT_EQ(file, c.file) << f->full_name();
  }
  // Text, not the accelerator enum.
  const FieldDescriptor* text = Field(
      "gateway.AccountUsage.DedicatedDeploymentUsage", "accelerator_type");
  ASSERT_NE(text, nullptr);
  // This field has the same name as the enum fields in two rows of the table, but a string accepts
  // values that the enum does not list.
  EXPECT_EQ(text->type(), FieldDescriptor::TYPE_STRING);
}

// The generic runner finds a method by the request's name less "Request", so
// every request and reply of the account methods must exist in its file.
TEST(AccountSchema, MethodMessagesLiveInTheirFiles) {
  // Keys are file paths and values are message names without the package. By the naming rule,
  // DeleteSecretRequest leads to DeleteSecret. Replies need not follow the request's name:
  // GetBalanceRequest is listed with Balance, and GetAccountUsageRequest with AccountUsage. The
  // abuse rule, blocked image tag rule, notification settings and rate limit files have no row.
  const std::map<std::string, std::vector<std::string>> files = {
      {"gateway/sign_in.proto",
       {"GetOAuthArgumentsRequest", "GetOAuthArgumentsResponse"}},
      {"gateway/account.proto",
       {"Account", "CreateAccountRequest", "GetAccountRequest",
        "ListAccountsRequest", "ListAccountsResponse", "UpdateAccountRequest",
        "DeleteAccountRequest"}},
      {"gateway/billing.proto",
       {"GetBalanceRequest", "Balance", "ListPaymentMethodsRequest",
        "ListPaymentMethodsResponse", "DeletePaymentMethodRequest",
        "SetDefaultPaymentMethodRequest", "ListCostsRequest",
        "ListCostsResponse", "ListInvoicesRequest", "ListInvoicesResponse",
        "ExportBillingMetricsRequest", "ExportBillingMetricsResponse",
        "GetTotalHistoricalSpendRequest", "GetTotalHistoricalSpendResponse",
        "GetAccountUsageRequest", "AccountUsage",
        "GetAccountUsageFilterOptionsRequest",
        "GetAccountUsageFilterOptionsResponse", "GetBillingSummaryRequest",
        "GetBillingSummaryResponse", "GetReservationDataRequest",
        "GetReservationDataResponse", "SKUInfo"}},
      {"gateway/feature_flag.proto",
       {"FeatureFlag", "GetFeatureFlagRequest", "ListFeatureFlagsRequest",
        "ListFeatureFlagsResponse", "CreateFeatureFlagRequest",
        "UpdateFeatureFlagRequest", "DeleteFeatureFlagRequest"}},
      {"gateway/user.proto",
       {"User", "CreateUserRequest", "GetUserRequest", "ListUsersRequest",
        "ListUsersResponse", "UpdateUserRequest", "DeleteUserRequest"}},
      {"gateway/audit_log.proto",
       {"AuditLogEntry", "ListAuditLogsRequest", "ListAuditLogsResponse"}},
      {"gateway/api_key.proto",
       {"ApiKey", "CreateApiKeyRequest", "ListApiKeysRequest",
        "ListApiKeysResponse", "GetApiKeyRequest", "DeleteApiKeyRequest",
        "GetInternalApiKeyRequest"}},
      {"gateway/quota.proto",
       {"Quota", "GetQuotaRequest", "UpdateQuotaRequest", "ListQuotasRequest",
        "ListQuotasResponse"}},
      {"gateway/account_rate_limit.proto",
       {"ListAccountServerlessRateLimitsRequest",
        "ListAccountServerlessRateLimitsResponse",
        "GetAccountServerlessTokenUsageRequest",
        "GetAccountServerlessTokenUsageResponse"}},
      {"gateway/secret.proto",
       {"Secret", "CreateSecretRequest", "GetSecretRequest",
        "ListSecretsRequest", "ListSecretsResponse", "UpdateSecretRequest",
        "DeleteSecretRequest"}},
      {"gateway/identity_provider.proto",
       {"IdentityProvider", "CreateIdentityProviderRequest",
        "GetIdentityProviderRequest", "ListIdentityProvidersRequest",
        "ListIdentityProvidersResponse", "UpdateIdentityProviderRequest",
        "DeleteIdentityProviderRequest"}},
      {"gateway/credit_code.proto",
       {"RedeemCreditCodeRequest", "RedeemCreditCodeResponse",
        "ListCreditRedemptionsRequest", "ListCreditRedemptionsResponse"}},
      {"gateway/trail.proto",
       {"Trail", "TrailMetrics", "GetTrailRequest", "ListTrailsRequest",
        "DeleteTrailRequest", "CreateTrailRequest", "UpdateTrailRequest",
        "GetTrailMetricsRequest", "ListTrailsResponse"}},
      {"gateway/developer_pass.proto",
       {"DeveloperPass", "CreateDeveloperPassRequest",
        "GetDeveloperPassRequest", "ListDeveloperPassesRequest",
        "ListDeveloperPassesResponse", "UpdateDeveloperPassRequest"}},
      {"gateway/pricing_plan.proto",
       {"PricingPlan", "GetPricingPlanRequest", "ListPricingPlansRequest",
        "ListPricingPlansResponse"}},
      {"gateway/session_token.proto",
       {"RefreshSessionTokenRequest", "RefreshSessionTokenResponse"}},
      {"gateway/policy_settings.proto",
       {"PolicySettings", "GetPolicySettingsRequest",
        "UpdatePolicySettingsRequest"}},
  };
  for (const auto& [file, messages] : files) {
    for (const std::string& m : messages) {
      // The package is added here, which keeps the table short. A misspelled entry gives a null
      // descriptor and ends the test.
      const Descriptor* d = schema_test::Message("gateway." + m);
      ASSERT_NE(d, nullptr);
      // A message moved to another file of the package would still be found by its full name, so
      // the file has to be compared separately.
      EXPECT_EQ(d->file()->name(), file) << m;
    }
  }
  // Sign-in lists accounts with nothing set: there is no parent to fill.
  const Descriptor* list = schema_test::Message("gateway.ListAccountsRequest");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->FindFieldByName("parent"), nullptr);
  // Checking the number as well as the name rules out a parent that was merely renamed. It agrees
  // with the order row for this message, which starts at 2.
  EXPECT_EQ(list->FindFieldByNumber(1), nullptr);
  // Keys are addressed by user and key_id, not by a name.
  const Descriptor* key = schema_test::Message("gateway.ApiKey");
  ASSERT_NE(key, nullptr);
  // This sets ApiKey apart from the resources in the next test, where field 1 has to be called
  // name.
  EXPECT_EQ(key->FindFieldByName("name"), nullptr);
  // An update replaces the secret's value whole.
  const Descriptor* update = schema_test::Message("gateway.UpdateSecretRequest");
  ASSERT_NE(update, nullptr);
  // With a single field there is no room for an update mask beside the secret, so a request cannot
  // say that it changes just a part.
  EXPECT_EQ(update->field_count(), 1);
}

TEST(AccountSchema, ResourceDescriptorsAndApiResource) {
  // An empty parent_type stands for a top-level resource such as CreditCode, whose pattern does
  // not begin with an account.
  struct Case {
    const char* message;
    const char* pattern;
    const char* plural;
    const char* singular;
    const char* parent_type;
    bool has_db_only_fields;
  };
  // Patterns are compared letter by letter, so spelling matters: AbuseRule uses abuse_rules with
  // an underscore, while BlockedImageTagRule uses camel case. PolicySettings ends without an id
  // and has the same word for singular and plural, since an account has one such resource.
  const std::vector<Case> cases = {
      {"Account", "accounts/{AccountId}", "accounts", "account", "", true},
      {"User", "accounts/{AccountId}/users/{UserId}", "users", "user",
       "Account", false},
      {"PolicySettings", "accounts/{AccountId}/policySettings",
       "policySettings", "policySettings", "Account", false},
      {"Trail", "accounts/{AccountId}/trails/{TrailId}", "trails", "trail",
       "Account", true},
      {"DeveloperPass", "accounts/{AccountId}/developerPasses/{DeveloperPassId}",
       "developerPasses", "developerPass", "Account", true},
      {"IdentityProvider",
       "accounts/{AccountId}/identityProviders/{IdentityProviderId}",
       "identityProviders", "identityProvider", "Account", false},
      {"Quota", "accounts/{AccountId}/quotas/{QuotaId}", "quotas", "quota",
       "Account", false},
      {"Ratelimit", "ratelimits/{RatelimitId}", "ratelimits", "ratelimit", "",
       false},
      {"FeatureFlag", "accounts/{AccountId}/featureFlags/{FeatureFlagId}",
       "featureFlags", "featureFlag", "Account", false},
      {"PricingPlan", "accounts/{AccountId}/pricingPlans/{PricingPlanId}",
       "pricingPlans", "pricingPlan", "Account", true},
      {"CreditCode", "creditCodes/{CreditCodeId}", "creditCodes", "creditCode",
       "", false},
      {"CreditRedemption",
       "accounts/{AccountId}/creditRedemptions/{CreditRedemptionId}",
       "creditRedemptions", "creditRedemption", "Account", true},
      {"BlockedImageTagRule", "blockedImageTagRules/{BlockedImageTagRuleId}",
       "blockedImageTagRules", "blockedImageTagRule", "", false},
      {"AbuseRule", "abuse_rules/{AbuseRuleId}", "abuse_rules", "abuse_rule",
       "", true},
  };
  // Filled from the table, so that the sweep at the end can compare the annotated messages with
  // the same rows and no second list has to be maintained.
  std::set<std::string> want_resources;
  for (const Case& c : cases) {
    const std::string full = std::string("gateway.") + c.message;
    want_resources.insert(full);
    const Descriptor* d = schema_test::Message(full);
    ASSERT_NE(d, nullptr);
    const auto& opts = d->options();
    // Presence is asserted first because GetExtension on an absent message option returns an empty
    // default. The comparisons below would then report wrong words instead of the absent
    // annotation.
    ASSERT_TRUE(opts.HasExtension(google::api::resource)) << full;
    const auto& res = opts.GetExtension(google::api::resource);
    // The type is a fixed domain prefix followed by the bare message name, so renaming a message
    // also changes its resource type.
    EXPECT_EQ(res.type(), std::string("tessaline.ai/") + c.message);
    // Reading pattern(0) needs at least one entry, and exactly one is demanded so that a second
    // address form cannot slip in unnoticed.
    ASSERT_EQ(res.pattern_size(), 1) << full;
    EXPECT_EQ(res.pattern(0), c.pattern) << full;
    EXPECT_EQ(res.plural(), c.plural) << full;
    EXPECT_EQ(res.singular(), c.singular) << full;
    // An empty name_field means the default, a field called name. The last check in this loop
    // confirms that such a field exists and has number 1.
    EXPECT_TRUE(res.name_field().empty()) << full;
    ASSERT_TRUE(opts.HasExtension(gateway::api_resource)) << full;
    const auto& api = opts.GetExtension(gateway::api_resource);
    // A top-level resource leaves the parent unset, which reads as an empty text and matches the
    // empty entry in its row.
    EXPECT_EQ(api.parent_type(), c.parent_type) << full;
    EXPECT_EQ(api.has_db_only_fields(), c.has_db_only_fields) << full;
    // Both flags are expected to be false for the whole table, so they have no column. A resource
    // that sets one would need a column of its own.
    EXPECT_FALSE(api.skip_db_mapping()) << full;
    EXPECT_FALSE(api.superuser_only()) << full;
    // Field 1 of every resource is its name.
    EXPECT_EQ(d->FindFieldByNumber(1)->name(), "name") << full;
  }
  // Secret and ApiKey are addressed like resources but carry no descriptor.
  std::set<std::string> resources;
  for (const std::string& name : AccountFiles()) {
    const FileDescriptor* file = File(name);
    ASSERT_NE(file, nullptr);
    for (const Descriptor* d : AllMessages(*file)) {
      // The two annotations must occur together: a message with one but not the other fails here,
      // whether or not it has a row in the table.
      const bool res = d->options().HasExtension(google::api::resource);
      EXPECT_EQ(res, d->options().HasExtension(gateway::api_resource))
          << d->full_name();
      if (res) resources.insert(d->full_name());
    }
  }
  // The loop over the table proves that its rows are annotated. This proves the reverse, that no
  // annotated message lacks a row.
  EXPECT_EQ(resources, want_resources);
}

TEST(AccountSchema, EnumValuesInDeclarationOrder) {
  using Values = std::vector<std::pair<std::string, int>>;
  // Names omit the package, and values stand in declaration order with their numbers. Most enums
  // start with an unspecified value, but SuspendState has UNSUSPENDED at zero, so an account
  // without that field set reads as unsuspended. AccountType jumps from 0 to 2 because 1 is
  // retired. Enum values share the scope of the enclosing message, so two enums inside Account
  // cannot both declare STATE_UNSPECIFIED, while enums in different messages can.
  const std::vector<std::pair<std::string, Values>> cases = {
      {"AbuseRule.Type",
       {{"TYPE_UNSPECIFIED", 0}, {"DOMAIN", 1}, {"IP", 2}, {"ACCOUNT", 3}}},
      {"AbuseRule.State",
       {{"STATE_UNSPECIFIED", 0},
        {"CREATING", 1},
        {"READY", 2},
        {"UPDATING", 3},
        {"DELETING", 4}}},
      {"AbuseRule.Designation",
       {{"DESIGNATION_UNSPECIFIED", 0},
        {"ALLOWED", 1},
        {"BLOCKED", 2},
        {"SUSPICIOUS", 3}}},
      {"Account.AccountType", {{"ACCOUNT_TYPE_UNSPECIFIED", 0}, {"ENTERPRISE", 2}}},
      {"Account.State",
       {{"STATE_UNSPECIFIED", 0},
        {"CREATING", 1},
        {"READY", 2},
        {"UPDATING", 3},
        {"DELETING", 4}}},
      {"Account.SuspendState",
       {{"UNSUSPENDED", 0},
        {"FAILED_PAYMENTS", 1},
        {"CREDIT_DEPLETED", 2},
        {"MONTHLY_SPEND_LIMIT_EXCEEDED", 3},
        {"BLOCKED_BY_ABUSE_RULE", 4}}},
      {"Account.Goal",
       {{"GOAL_UNSPECIFIED", 0},
        {"PROTOTYPE_OPEN_MODELS", 1},
        {"FLEXIBLE_CAPACITY_EXPERIMENTATION", 2},
        {"FLEXIBLE_CAPACITY_PRODUCTION", 3},
        {"FASTER_SPEEDS_LOWER_COSTS", 4},
        {"FINE_TUNE_QUALITY", 5},
        {"HIGH_RELIABILITY_PRODUCTION", 6},
        {"MIGRATE_CLOSED_TO_OPEN", 7},
        {"MIGRATE_SELF_TO_THIRD_PARTY", 8},
        {"GOAL_OTHER", 9}}},
      {"Account.UseCase",
       {{"USE_CASE_UNSPECIFIED", 0},
        {"CODE_ASSISTANCE", 1},
        {"CONVERSATIONAL_AI", 2},
        {"AGENTIC_AI", 3},
        {"SEARCH", 4},
        {"MULTIMEDIA_RAG", 5},
        {"USE_CASE_OTHER", 6}}},
      {"AccountRateLimit.Metric",
       {{"METRIC_UNSPECIFIED", 0},
        {"TOKENS_GENERATED", 1},
        {"TOKENS_PROMPT", 2},
        {"TOKENS_CACHE_ADJUSTED_PROMPT", 3}}},
      {"StripeCheckoutSession.Mode",
       {{"MODE_UNSPECIFIED", 0}, {"PAYMENT", 1}, {"SETUP", 2}}},
      {"Invoice.State",
       {{"STATE_UNSPECIFIED", 0},
        {"DRAFT", 1},
        {"ISSUED", 2},
        {"PAID", 3},
        {"VOID", 4},
        {"FAILED", 5}}},
      {"Invoice.Type",
       {{"TYPE_UNSPECIFIED", 0},
        {"POSTPAID_BILLING", 1},
        {"PREPAID_CREDITS", 2},
        {"CONTRACTED", 3}}},
      {"GetAccountUsageRequest.UsageType",
       {{"USAGE_TYPE_UNSPECIFIED", 0},
        {"SERVERLESS", 1},
        {"DEDICATED_DEPLOYMENT", 2}}},
      {"GetAccountUsageFilterOptionsRequest.UsageType",
       {{"USAGE_TYPE_UNSPECIFIED", 0},
        {"SERVERLESS", 1},
        {"DEDICATED_DEPLOYMENT", 2}}},
      {"CreditCode.Type",
       {{"TYPE_UNSPECIFIED", 0}, {"ADD_CREDIT", 1}, {"ENABLE_FEATURE_FLAG", 2}}},
      {"DeveloperPass.State",
       {{"STATE_UNSPECIFIED", 0}, {"ACTIVE", 1}, {"EXPIRED", 2}}},
      {"IdentityProvider.State",
       {{"STATE_UNSPECIFIED", 0},
        {"CREATING", 1},
        {"READY", 2},
        {"UPDATING", 3},
        {"DELETING", 4}}},
      {"PolicySettings.Effect", {{"UNSPECIFIED", 0}, {"DENY", 1}}},
      {"PricingPlan.BillingType",
       {{"BILLING_TYPE_UNSPECIFIED", 0},
        {"TOKEN_USAGE", 1},
        {"ACCELERATOR_HOURS", 2}}},
      {"PricingPlan.State",
       {{"STATE_UNSPECIFIED", 0}, {"CREATING", 1}, {"READY", 2}}},
      {"User.State",
       {{"STATE_UNSPECIFIED", 0},
        {"CREATING", 1},
        {"READY", 2},
        {"UPDATING", 3},
        {"DELETING", 4}}},
  };
  // Collected from the table to serve as the expected side of the sweep below.
  std::set<std::string> want_enums;
  for (const auto& [name, want] : cases) {
    const std::string full = "gateway." + name;
    want_enums.insert(full);
    const EnumDescriptor* e = Pool().FindEnumTypeByName(full);
    ASSERT_NE(e, nullptr) << full;
    Values got;
    for (int i = 0; i < e->value_count(); ++i) {
      // Pairs keep name and number together in source order, so swapping two numbers, swapping two
      // lines or adding a value makes the comparison fail.
      got.emplace_back(e->value(i)->name(), e->value(i)->number());
    }
    EXPECT_EQ(got, want) << full;
  }
  // No other enum is declared in these files.
  std::set<std::string> enums;
  for (const std::string& name : AccountFiles()) {
    const FileDescriptor* file = File(name);
    ASSERT_NE(file, nullptr);
    // Enums at file level are gathered too. The table has just nested ones, so an enum declared
    // outside a message would turn up as a difference.
    for (int i = 0; i < file->enum_type_count(); ++i) {
      enums.insert(file->enum_type(i)->full_name());
    }
    for (const Descriptor* d : AllMessages(*file)) {
      // Recorded by full name, which keeps apart enums that share a short name, such as the State
      // of Account and the State of User.
      for (int i = 0; i < d->enum_type_count(); ++i) {
        enums.insert(d->enum_type(i)->full_name());
      }
    }
  }
  EXPECT_EQ(enums, want_enums);
}

TEST(AccountSchema, ValidationRules) {
  // The lambda returns a value and therefore cannot use ASSERT. A field that is not found is
  // reported by EXPECT, and default constraints are returned, so the test goes on without touching
  // a null pointer. Both branches yield a FieldConstraints by value, so the caller gets a copy.
  const auto rules = [](const char* message, const char* field) {
    const FieldDescriptor* f = Field(message, field);
    EXPECT_NE(f, nullptr);
    return f == nullptr ? buf::validate::FieldConstraints()
                        : f->options().GetExtension(buf::validate::field);
  };
  // An unset limit reads as zero, so comparing with a non-zero number also proves that the rule is
  // present. The unsigned literal matches the type of the accessor.
  EXPECT_EQ(rules("gateway.Account", "goals_other_text").string().max_len(),
            500u);
  EXPECT_EQ(rules("gateway.Trail", "display_name").string().max_len(), 63u);
  EXPECT_EQ(rules("gateway.Trail", "description").string().max_len(), 999u);
  EXPECT_EQ(rules("gateway.Trail", "default_model").string().max_len(), 255u);
  EXPECT_EQ(rules("gateway.Trail", "provider_key").string().max_len(), 512u);
  // Must be a copy and not a reference: string() refers into the temporary that the lambda
  // returned, which is gone when this statement ends.
  const auto code = rules("gateway.CreditCode", "code").string();
  EXPECT_EQ(code.min_len(), 5u);
  EXPECT_EQ(code.max_len(), 63u);
  // Length and pattern work together. AB-12 has five characters from the permitted set and passes,
  // ab-12 fails on its lower case, and AB-1 is too short. The anchors make the pattern cover the
  // whole text.
  EXPECT_EQ(code.pattern(), "^[A-Z0-9-]+$");
  const auto max_count = rules("gateway.CreditCode", "max_redemption_count");
  // Presence must be asked for explicitly here, since gte() returns zero both for a bound of zero
  // and for no bound.
  ASSERT_TRUE(max_count.int32().has_gte());
  EXPECT_EQ(max_count.int32().gte(), 0);
  // An unset bound would read as zero, so the value -1 is proof enough. The accessor ends in an
  // underscore because float is a C++ keyword.
  EXPECT_FLOAT_EQ(rules("gateway.Ratelimit", "limit").float_().gte(), -1.0f);
  // The field is repeated, but a request may name at most one grouping.
  EXPECT_EQ(rules("gateway.GetAccountUsageRequest", "group_by")
                .repeated()
                .max_items(),
            1u);
  // Requiring both times means that the message rule below, which compares end_time with
  // start_time, works on two values the caller gave.
  EXPECT_TRUE(rules("gateway.GetBillingSummaryRequest", "start_time").required());
  EXPECT_TRUE(rules("gateway.GetBillingSummaryRequest", "end_time").required());

  struct MessageRule {
    const char* message;
    const char* id;
    const char* expression;
  };
  // The rules span several fields, so they belong to the message. The first collects the model of
  // each rule, so models a, b, a fail. In the second, the outer != acts as exclusive or: both
  // sources give true != true, none gives false != false, and both cases fail, so exactly one
  // passes. The third is strict, so equal times fail.
  for (const MessageRule& r : {
           MessageRule{"gateway.PolicySettings",
                       "policy_settings.rules.unique_models",
                       "this.rules.map(r, r.model).unique()"},
           MessageRule{"gateway.SamlConfig",
                       "saml_config.exactly_one_metadata_source",
                       "(this.metadata_url != '') != (this.metadata_xml != '')"},
           MessageRule{"gateway.GetBillingSummaryRequest",
                       "end_time_after_start_time",
                       "this.end_time > this.start_time"},
       }) {
    const Descriptor* d = schema_test::Message(r.message);
    ASSERT_NE(d, nullptr);
    // A reference is fine here, unlike with the lambda above, because the options belong to the
    // descriptor and outlive the loop.
    const auto& cel = d->options().GetExtension(buf::validate::message).cel();
    // Guards the reads of index 0 and makes a second rule on the message visible.
    ASSERT_EQ(cel.size(), 1) << r.message;
    EXPECT_EQ(cel[0].id(), r.id);
    // The expression is compared as text and not evaluated, so even a change of spacing needs an
    // update here.
    EXPECT_EQ(cel[0].expression(), r.expression);
    // The wording of the message shown for a violation may change freely, as long as there is one.
    EXPECT_FALSE(cel[0].message().empty());
  }
}

}  // namespace
