// Facts of the Gateway service that the client, the generic runners and the
// completion source rely on: the method set and its order, the request and
// reply names, and the REST bindings the schema carries for the service.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "google/api/annotations.pb.h"
#include "google/api/http.pb.h"
#include "google/api/resource.pb.h"

namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;
using google::protobuf::MethodDescriptor;
using google::protobuf::ServiceDescriptor;

// Looks the service up by full name in the pool of generated descriptors, so it is found only when
// the code generated for its schema is linked into the test binary. The pool owns the result;
// callers must not delete it.
const ServiceDescriptor* Gateway() {
  const ServiceDescriptor* s =
      DescriptorPool::generated_pool()->FindServiceByName("gateway.Gateway");
  // EXPECT rather than ASSERT, because ASSERT expands to a bare return and cannot be used in a
  // function that returns a value. A miss is recorded here and nullptr goes back, so each test
  // asserts on the pointer before using it.
  EXPECT_NE(s, nullptr) << "gateway.Gateway is not registered";
  return s;
}

// Tests presence of the annotation, which an empty rule would also satisfy. Call it before Http(),
// which cannot report that a method has no binding.
bool HasHttp(const MethodDescriptor& m) {
  return m.options().HasExtension(google::api::http);
}

// For a method without the annotation this yields the default rule, with no verb set and empty
// strings, instead of failing. The reference points into the options held by the method's
// descriptor, so it stays valid as long as the pool does.
const google::api::HttpRule& Http(const MethodDescriptor& m) {
  return m.options().GetExtension(google::api::http);
}

TEST(GatewayService, FileAndMethodSet) {
  const ServiceDescriptor* svc = Gateway();
  ASSERT_NE(svc, nullptr);
  const FileDescriptor* file = svc->file();
  EXPECT_EQ(file->name(), "gateway/gateway.proto");
  EXPECT_EQ(file->message_type_count(), 0);
  EXPECT_EQ(file->enum_type_count(), 0);
  EXPECT_EQ(file->extension_count(), 0);
  EXPECT_EQ(file->service_count(), 1);

  // The package's own files first, alphabetically, then the published ones.
  ASSERT_EQ(file->dependency_count(), 51);
  // The split is positional: indexes 0 to 47 are the package's own imports and 48 to 50 the
  // published ones, 51 in all. The count is asserted first because reading a dependency past the
  // end is not allowed. A new gateway import moves the count, the loop bound and the three fixed
  // indexes together.
  std::vector<std::string> own;
  for (int i = 0; i < 48; ++i) own.push_back(file->dependency(i)->name());
  EXPECT_EQ(own.front(), "gateway/account.proto");
  EXPECT_EQ(own.back(), "gateway/user.proto");
  EXPECT_TRUE(std::is_sorted(own.begin(), own.end()));
  // rfind with position 0 can match only at the start of the string, so this is a prefix test that
  // does not scan the rest of the name.
  for (const std::string& f : own) EXPECT_EQ(f.rfind("gateway/", 0), 0u) << f;
  EXPECT_EQ(file->dependency(48)->name(), "google/api/annotations.proto");
  EXPECT_EQ(file->dependency(49)->name(),
            "google/longrunning/operations.proto");
  EXPECT_EQ(file->dependency(50)->name(), "google/protobuf/empty.proto");

  ASSERT_EQ(svc->method_count(), 244);
  std::set<std::string> names;
  for (int i = 0; i < svc->method_count(); ++i) {
    const MethodDescriptor* m = svc->method(i);
    names.insert(m->name());
    EXPECT_FALSE(m->client_streaming()) << m->name();
    EXPECT_FALSE(m->server_streaming()) << m->name();
    EXPECT_FALSE(m->options().deprecated()) << m->name();
    // The REST binding is the one option a method may carry.
    std::vector<const google::protobuf::FieldDescriptor*> set;
    // ListFields reports the options that are explicitly set, extensions included. It therefore
    // also catches a written "deprecated = false", which the deprecated() check above lets
    // through.
    m->options().GetReflection()->ListFields(m->options(), &set);
    EXPECT_LE(set.size(), 1u) << m->name();
    if (!set.empty()) {
      EXPECT_EQ(set[0]->full_name(), "google.api.http") << m->name();
    }
  }
  // The set collapses repeats, so a size equal to the method count shows that the names are
  // distinct.
  EXPECT_EQ(names.size(), 244u);
}

TEST(GatewayService, DeclarationOrder) {
  const ServiceDescriptor* svc = Gateway();
  ASSERT_NE(svc, nullptr);
  // Guards the indexing below, whose highest entry, 244, reads method(243). When a method is
  // added, this stops the test before any position is compared, so the count has to be updated
  // first.
  ASSERT_EQ(svc->method_count(), 244);
  // Numbered from 1 as the service declares them; the kinds interleave.
  const std::map<int, std::string> want = {
      {1, "GetOAuthArguments"},
      {2, "CreateAccount"},
      {18, "GetReservationData"},
      {19, "CreateDpoJob"},
      {21, "GetDpoJobMetricsFileEndpoint"},
      {26, "CreateCluster"},
      {44, "GetInternalApiKey"},
      {47, "ListModels"},
      {48, "GetLedger"},
      {51, "UpdateModel"},
      {58, "CreateDeployment"},
      {64, "ScaleDeployment"},
      {65, "DeployModelVersion"},
      {66, "GetDeploymentMetrics"},
      {67, "ListDeploymentMetrics"},
      {121, "GetReinforcementFineTuningJobMetricsFileEndpoint"},
      {145, "ExecuteTrainingSessionLoadState"},
      {158, "PrepareModel"},
      {177, "SplitDataset"},
      {185, "GetDeploymentPrerequisites"},
      {189, "UpdateDeploymentShape"},
      {190, "ListDeploymentShards"},
      {191, "DeleteDeploymentShape"},
      {213, "DeleteRouter"},
      {214, "CreateRouter"},
      {221, "DeleteGenericDeploymentType"},
      {222, "CreateGenericDeployment"},
      {226, "ListGenericDeployments"},
      {227, "GetGenericDeploymentTypeVersion"},
      {242, "RefreshSessionToken"},
      {244, "UpdatePolicySettings"},
  };
  // Only the listed positions are pinned, yet an insertion still shows. A new method at 50 would
  // leave the entries up to 48 matching and push UpdateModel from 51 to 52, failing it and the
  // later entries.
  for (const auto& [number, name] : want) {
    EXPECT_EQ(svc->method(number - 1)->name(), name) << "method " << number;
  }
}

TEST(GatewayService, RequestsAreNamedAfterMethodsWithTwoExceptions) {
  const ServiceDescriptor* svc = Gateway();
  ASSERT_NE(svc, nullptr);
  // Collects each mismatch instead of failing on it, so the comparison after the loop catches both
  // a new exception and a listed one that has gone away.
  std::map<std::string, std::string> exceptions;
  for (int i = 0; i < svc->method_count(); ++i) {
    const MethodDescriptor* m = svc->method(i);
    EXPECT_EQ(m->input_type()->file()->package(), "gateway") << m->name();
    // Compares short names, which is why the package is checked separately above. For example,
    // GetDpoJobMetricsFileEndpoint would need GetDpoJobMetricsFileEndpointRequest, but its input
    // is GetDpoJobMetricsFileRequest, so it is recorded.
    if (m->input_type()->name() != m->name() + "Request") {
      exceptions[m->name()] = m->input_type()->name();
    }
  }
  const std::map<std::string, std::string> want = {
      {"GetDpoJobMetricsFileEndpoint", "GetDpoJobMetricsFileRequest"},
      {"GetReinforcementFineTuningJobMetricsFileEndpoint",
       "GetReinforcementFineTuningJobMetricsFileRequest"},
  };
  EXPECT_EQ(exceptions, want);

  // A caller that drops "Request" from these finds nothing.
  EXPECT_EQ(svc->FindMethodByName("GetDpoJobMetricsFile"), nullptr);
  EXPECT_EQ(svc->FindMethodByName("GetReinforcementFineTuningJobMetricsFile"),
            nullptr);
  // A positive control: an ordinary name resolves through the same lookup, so the two nullptr
  // results above mean absent names.
  EXPECT_NE(svc->FindMethodByName("GetDeployment"), nullptr);
}

TEST(GatewayService, ReplyKinds) {
  const ServiceDescriptor* svc = Gateway();
  ASSERT_NE(svc, nullptr);
  // Replies of their own that are not named after the method.
  const std::set<std::string> odd = {
      "gateway.Balance",
      "gateway.AccountUsage",
      "gateway.ClusterConnectionInfo",
      "gateway.DeploymentPrerequisites",
      "gateway.TrailMetrics",
      "gateway.GetDpoJobMetricsFileResponse",
      "gateway.GetReinforcementFineTuningJobMetricsFileResponse",
      "gateway.PreviewEvaluationResponse",
  };
  // Each method lands in exactly one of five groups, the first branch that matches. The expected
  // sizes add up to the whole service: 106 resources, 82 named, 8 odd, 46 empty and 2 operations
  // make 244. A changed reply type usually moves two of these numbers.
  int resources = 0, named = 0, odd_own = 0, empty = 0;
  std::set<std::string> operations;
  for (int i = 0; i < svc->method_count(); ++i) {
    const MethodDescriptor* m = svc->method(i);
    const std::string out = m->output_type()->full_name();
    if (out == "google.protobuf.Empty") {
      ++empty;
    } else if (out == "google.longrunning.Operation") {
      operations.insert(m->name());
    } else if (m->output_type()->name() == m->name() + "Response") {
      // Tested before the odd set, so PreviewEvaluation counts here although its reply is listed
      // there. TestEvaluation returns the same type, fails this name test and is counted as odd.
      ++named;
    } else if (odd.count(out) != 0) {
      ++odd_own;
    } else {
      ++resources;
      // Resources are named, except API keys, which go by user and key ID.
      EXPECT_TRUE(m->output_type()->FindFieldByName("name") != nullptr ||
                  out == "gateway.ApiKey")
          << m->name() << " replies " << out;
    }
    // The rule runs one way only. Delete methods must reply Empty, but so do others, such as
    // ScaleDeployment and CancelDpoJob.
    if (m->name().rfind("Delete", 0) == 0) {
      EXPECT_EQ(out, "google.protobuf.Empty") << m->name();
    }
    if (m->name().rfind("List", 0) == 0) {
      EXPECT_EQ(m->output_type()->name(), m->name() + "Response");
    }
  }
  EXPECT_EQ(resources, 106);
  EXPECT_EQ(named, 82);
  // TestEvaluation shares the reply of PreviewEvaluation.
  EXPECT_EQ(odd_own, 8);
  EXPECT_EQ(empty, 46);
  // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
  // two macro arguments. Being a set, it ignores the order in which the service declares the two.
  EXPECT_EQ(operations,
            (std::set<std::string>{"ImportModel", "DeployModelVersion"}));

  // Replies that the method name does not settle. Creating or updating a generic deployment type
  // returns a version of it, while getting one returns the type itself.
  const std::map<std::string, std::string> want = {
      {"GetBalance", "gateway.Balance"},
      {"GetAccountUsage", "gateway.AccountUsage"},
      {"GetTrailMetrics", "gateway.TrailMetrics"},
      {"GetInternalApiKey", "gateway.ApiKey"},
      {"GetClusterConnectionInfo", "gateway.ClusterConnectionInfo"},
      {"GetDeploymentPrerequisites", "gateway.DeploymentPrerequisites"},
      {"UndeleteDeployment", "gateway.Deployment"},
      {"ScaleDeployment", "google.protobuf.Empty"},
      {"GetDpoJobMetricsFileEndpoint", "gateway.GetDpoJobMetricsFileResponse"},
      {"PreviewEvaluation", "gateway.PreviewEvaluationResponse"},
      {"TestEvaluation", "gateway.PreviewEvaluationResponse"},
      {"CreateEvaluatorV2", "gateway.Evaluator"},
      {"RollbackEvaluator", "gateway.EvaluatorVersion"},
      {"ExecuteTrainingSessionLoadState", "gateway.TrainingSession"},
      {"CreateGenericDeploymentType", "gateway.GenericDeploymentTypeVersion"},
      {"UpdateGenericDeploymentType", "gateway.GenericDeploymentTypeVersion"},
      {"GetGenericDeploymentType", "gateway.GenericDeploymentType"},
      {"ResumeDpoJob", "gateway.DpoJob"},
      {"CancelDpoJob", "google.protobuf.Empty"},
  };
  for (const auto& [method, reply] : want) {
    const MethodDescriptor* m = svc->FindMethodByName(method);
    // Stops at the first unknown name, since the next line dereferences the result.
    ASSERT_NE(m, nullptr) << method;
    EXPECT_EQ(m->output_type()->full_name(), reply) << method;
  }
}

TEST(GatewayService, RestBindingShapes) {
  const ServiceDescriptor* svc = Gateway();
  ASSERT_NE(svc, nullptr);
  std::map<std::string, int> verbs;
  int bound = 0, custom_verbs = 0;
  for (int i = 0; i < svc->method_count(); ++i) {
    const MethodDescriptor* m = svc->method(i);
    // Methods without a binding are skipped, not failed: with 199 bound out of 244, 45 have none.
    if (!HasHttp(*m)) continue;
    ++bound;
    const google::api::HttpRule& rule = Http(*m);
    std::string path;
    // The verb is a oneof, so at most one case applies. PUT, a custom pattern or no pattern at all
    // reaches the default, where path stays empty and the prefix check below fails as well.
    switch (rule.pattern_case()) {
      case google::api::HttpRule::kGet:
        ++verbs["GET"];
        path = rule.get();
        break;
      case google::api::HttpRule::kPost:
        ++verbs["POST"];
        path = rule.post();
        break;
      case google::api::HttpRule::kDelete:
        ++verbs["DELETE"];
        path = rule.delete_();
        break;
      case google::api::HttpRule::kPatch:
        ++verbs["PATCH"];
        path = rule.patch();
        break;
      default:
        ADD_FAILURE() << m->name() << " has an unexpected verb";
    }
    EXPECT_EQ(path.rfind("/v1/", 0), 0u) << m->name() << ": " << path;
    // With no additional bindings, a method has one verb and one path, so the totals below count
    // methods and routes alike.
    EXPECT_EQ(rule.additional_bindings_size(), 0) << m->name();
    EXPECT_TRUE(rule.response_body().empty()) << m->name();
    EXPECT_TRUE(rule.selector().empty()) << m->name();
    // A custom verb follows the last segment, outside any capture.
    const size_t close = path.rfind('}');
    const size_t colon = path.rfind(':');
    if (colon != std::string::npos &&
        (close == std::string::npos || colon > close)) {
      ++custom_verbs;
    }
    // Goes by the HTTP verb, not the method name: DeleteApiKey is bound to POST and may carry a
    // body.
    if (rule.has_get() || rule.has_delete_()) {
      EXPECT_TRUE(rule.body().empty()) << m->name();
    }
  }
  EXPECT_EQ(bound, 199);
  // The four verbs sum to the 199 bound methods. Comparing whole maps also rejects an additional
  // verb key.
  EXPECT_EQ(verbs,
            (std::map<std::string, int>{
                {"GET", 91}, {"POST", 61}, {"DELETE", 25}, {"PATCH", 22}}));
  EXPECT_EQ(custom_verbs, 44);

  for (const char* unbound :
       {"GetOAuthArguments", "CreateAccount", "DeleteUser", "GetInternalApiKey",
        "ListDeploymentMetrics", "GetDeploymentPrerequisites",
        "CreateDeploymentTemplate", "GetReservation", "DeleteInferenceLog",
        "UploadDataset", "UpdateBatchInferenceJob", "ResumeEagleTrainingJob",
        "DeleteDatasetValidationJob"}) {
    const MethodDescriptor* m = svc->FindMethodByName(unbound);
    // Separates a renamed or removed method from one that exists without a binding; only the
    // latter is what this list claims.
    ASSERT_NE(m, nullptr) << unbound;
    EXPECT_FALSE(HasHttp(*m)) << unbound;
  }
}

TEST(GatewayService, RestBindingsOfOddMethods) {
  const ServiceDescriptor* svc = Gateway();
  ASSERT_NE(svc, nullptr);
  // One expected binding. The verb is lower case and selects the accessor read below. An empty
  // body means none is mapped, "*" maps the request fields not bound by the path, and anything
  // else names the one request field that is the body, such as "user" for CreateUser.
  struct Binding {
    const char* method;
    const char* verb;
    const char* path;
    const char* body;
  };
  // Bindings that cannot be guessed from the method name: ResetLedger is a DELETE on the ledger,
  // ScaleDeployment is a PATCH with a custom verb, and UpdateDeployment captures its name from
  // inside the deployment field that is also its body.
  const std::vector<Binding> want = {
      {"ListAccounts", "get", "/v1/accounts", ""},
      {"GetApiKey", "get", "/v1/{parent=accounts/*/users/*}/apiKeys/{key_id}",
       ""},
      {"DeleteApiKey", "post", "/v1/{parent=accounts/*/users/*}/apiKeys:delete",
       "*"},
      {"CreateApiKey", "post", "/v1/{parent=accounts/*/users/*}/apiKeys", "*"},
      {"CreateUser", "post", "/v1/{parent=accounts/*}/users", "user"},
      {"UpdateDeployment", "patch",
       "/v1/{deployment.name=accounts/*/deployments/*}", "deployment"},
      {"UndeleteDeployment", "post",
       "/v1/{name=accounts/*/deployments/*}:undelete", "*"},
      {"ScaleDeployment", "patch", "/v1/{name=accounts/*/deployments/*}:scale",
       "*"},
      {"ResetLedger", "delete", "/v1/{name=accounts/*/deployments/*}/ledger",
       ""},
      {"GetAccountServerlessTokenUsage", "get",
       "/v1/{parent=accounts/*}/serverlessTokenUsage", ""},
      {"GetPolicySettings", "get", "/v1/{name=accounts/*/policySettings}", ""},
      {"RedeemCreditCode", "post", "/v1/creditCodes:redeem", "*"},
      {"RefreshSessionToken", "post", "/v1/auth/refresh", "*"},
      {"ValidateModelConfig", "post", "/v1/validateModelConfig", "*"},
      {"ValidateModelUpload", "get",
       "/v1/{name=accounts/*/models/*}:validateUpload", ""},
      {"GetModelVersionCount", "get",
       "/v1/{parent=accounts/*/models/*}/versions:count", ""},
      {"TestEvaluation", "post", "/v1/{parent=accounts/*}:testeval", "*"},
      {"CreateEvaluatorV2", "post", "/v1/{parent=accounts/*}/evaluatorsV2",
       "*"},
      {"GetEvaluatorSourceCodeEndpoint", "get",
       "/v1/{name=accounts/*/evaluators/*}:getSourceCodeSignedUrl", ""},
      {"RollbackEvaluator", "post",
       "/v1/{name=accounts/*/evaluators/*/versions/*}:rollback", "*"},
      {"EstimateSupervisedFineTuningJobCost", "post",
       "/v1/{parent=accounts/*}/supervisedFineTuningJobs:estimateCost",
       "supervised_fine_tuning_job"},
      {"GetDpoJobMetricsFileEndpoint", "get",
       "/v1/{name=accounts/*/dpoJobs/*}:getMetricsFileEndpoint", ""},
      {"PromoteCheckpoint", "post",
       "/v1/{name=accounts/*/checkpoints/*}:promote", "*"},
      {"GetGenericDeploymentType", "get",
       "/v1/{name=accounts/*/genericDeploymentTypes/*}", ""},
      {"ListGenericDeploymentTypeVersions", "get",
       "/v1/{parent=accounts/*/genericDeploymentTypes/*}", ""},
      {"GetClusterConnectionInfo", "get",
       "/v1/{name=accounts/*/clusters/*}:getConnectionInfo", ""},
  };
  for (const Binding& b : want) {
    const MethodDescriptor* m = svc->FindMethodByName(b.method);
    ASSERT_NE(m, nullptr) << b.method;
    ASSERT_TRUE(HasHttp(*m)) << b.method;
    const google::api::HttpRule& rule = Http(*m);
    // Copied into a std::string so that == compares text; on the raw pointers it would compare
    // addresses.
    const std::string verb = b.verb;
    // The getter of an unset oneof member returns an empty string. A method bound to another verb
    // thus yields "" here and fails against the expected path, so one comparison checks verb and
    // path together. An unlisted verb in the table also gives "".
    const std::string path = verb == "get"      ? rule.get()
                             : verb == "post"   ? rule.post()
                             : verb == "patch"  ? rule.patch()
                             : verb == "delete" ? rule.delete_()
                                                : "";
    EXPECT_EQ(path, b.path) << b.method << " is not " << verb;
    EXPECT_EQ(rule.body(), b.body) << b.method;
  }
}

}  // namespace
