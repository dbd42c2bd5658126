/*
 * Offers resource IDs to shell completion and attaches those completions to the command tree. At
 * static initialization a hook is registered that later walks the finished tree and matches each
 * leaf against a table of group, verb and flag; every match gets a provider for the right kind. On
 * a completion request the provider runs the root pre-run, builds a list request for the current
 * account, and pages through the replies by protobuf reflection until the last page, a failure or
 * the deadline. Providers hold a plain pointer to the cmdExec, which must outlive the commands
 * they are registered on.
 */
#include "pkg/cmds/completion.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>

#include <algorithm>

#include "common/resource_name/batch_inference_job_name.h"
#include "common/resource_name/dataset_name.h"
#include "common/resource_name/dataset_validation_job_name.h"
#include "common/resource_name/dpo_job_name.h"
#include "common/resource_name/eagle_training_job_name.h"
#include "common/resource_name/evaluation_job_name.h"
#include "common/resource_name/evaluator_name.h"
#include "common/resource_name/model_name.h"
#include "common/resource_name/reinforcement_fine_tuning_job_name.h"
#include "common/resource_name/rlor_trainer_job_name.h"
#include "common/resource_name/supervised_fine_tuning_job_name.h"
#include "pkg/cli/completion.h"
#include "pkg/cmds/root.h"
#include "pkg/cmds/session.h"
#include "pkg/consts/consts.h"

namespace cmds {

namespace pb = google::protobuf;

namespace {

// The word initializeParentCommand looks for while climbing the tree; if the root command were
// named otherwise, every completion would come back empty.
constexpr std::string_view kRootName = "tessctl";

// The directive matters even with nothing to offer: without it the shell would fall back to
// completing file names where an ID is expected.
cli::Completions NoCandidates() { return {{}, cli::kShellCompDirectiveNoFileComp}; }

// The scripts complete and call back the executable of the edition; the root's
// word is tessctl in both.
const bool kProgramName = [] {
  // The name is handed over as a function, so this initializer does not itself evaluate
  // consts::IsAdmin().
  cli::SetCompletionProgramName([] { return std::string(consts::IsAdmin() ? "tessctl-admin" : "tessctl"); });
  return true;
}();

// "supervised_fine_tuning_jobs" -> "SupervisedFineTuningJobs"
std::string UpperCamel(std::string_view snake) {
  // Only a lower-case letter at the start or after an underscore changes; a digit there stays and
  // uses up the capital, so a_1b gives A1b. Underscores are dropped, also when leading or doubled.
  std::string out;
  bool up = true;
  for (char c : snake) {
    if (c == '_') {
      up = true;
      continue;
    }
    out += up && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    up = false;
  }
  return out;
}

// Returns null unless the field exists, is singular and has the C++ string type, so callers can
// use the reflection string accessors on the result, which must not be called on a field of
// another type. Protobuf bytes fields have that C++ type too and are accepted.
const pb::FieldDescriptor* StringField(const pb::Descriptor& d, const char* name) {
  const pb::FieldDescriptor* f = d.FindFieldByName(name);
  if (!f || f->is_repeated() || f->cpp_type() != pb::FieldDescriptor::CPPTYPE_STRING) return nullptr;
  return f;
}

// The parent every query provider gives its request: the current account.
template <class Request>
QueryProvider AccountQuery(cmdExec& exec) {
  // The account name is built when the provider is called, not here. Providers are made while the
  // tree is set up, before the pre-run has settled the account; completer calls this only after
  // that pre-run.
  cmdExec* e = &exec;
  return [e]() -> std::unique_ptr<pb::Message> {
    auto req = std::make_unique<Request>();
    req->set_parent(e->accountName());
    return req;
  };
}

// The ID part of an item's name; the empty text when the name does not parse.
template <class Name, class Item>
auto IdOf(std::string Name::*id) {
  // The pointer to member selects which part of the parsed name to return, so one template serves
  // names whose ID fields are called ModelId, DatasetId and so on.
  return [id](const Item& item) {
    Name name;
    (void)name.ParseFrom(item.name());
    return name.*id;
  };
}

}  // namespace

void completionProviderBase::RegisterArgCompletionFunc(cli::Command& cmd) const {
  // The closure holds its own copy, so a temporary provider may be registered and then go away.
  // Changes made to the provider afterwards, including a replaced clock, do not reach the
  // registered function.
  completionProviderBase self = *this;
  cmd.valid_args_function = [self](cli::Command& c, const std::vector<std::string>& args,
                                   std::string_view word) { return self(c, args, word); };
}

tlerror::Result<void> completionProviderBase::RegisterFlagCompletionFunc(cli::Command& cmd,
                                                                         std::string_view flag) const {
  // Copied for the same reason as in RegisterArgCompletionFunc: Register's provider is a local
  // that is gone long before the flag is completed.
  completionProviderBase self = *this;
  return cmd.RegisterFlagCompletionFunc(flag, [self](cli::Command& c, const std::vector<std::string>& args,
                                                     std::string_view word) { return self(c, args, word); });
}

tlerror::Result<void> completionProviderBase::initializeParentCommand(
    cli::Command& cmd, const std::vector<std::string>& args) const {
  // The climb starts at cmd itself, so completing on the root works too. The session is left
  // untouched when no root is found.
  cli::Command* root = &cmd;
  while (root && root->Name() != kRootName) root = root->Parent();
  if (!root) return tlerror::Fail("failed to find parent command");
  // A TAB press must never wait for an answer: with several accounts and none
  // chosen, the listing runs without one instead of asking.
  cmdExec_->Session().select_account = nullptr;
  (void)cmdExec_->preRunOnce();
  // The pre-run receives the root found above, not the command being completed, together with the
  // arguments typed so far.
  cmdExec_->PreRun(*root, args);
  return {};
}

cli::Completions completionProviderBase::completer(cli::Command& cmd,
                                                   const std::vector<std::string>& args) const {
  // Taken before the pre-run so that preparing the session counts against the limit: if it takes
  // 1500 ms of the 2000 ms, 500 ms remain for listing.
  const client::Clock::time_point start = now();
  // A provider without WithQueryProvider has nothing to list, so it gives up before the pre-run is
  // started.
  if (!cmdExec_ || !queryProvider_) return NoCandidates();
  if (auto r = initializeParentCommand(cmd, args); !r) return NoCandidates();
  std::unique_ptr<pb::Message> request = queryProvider_();
  if (!request) return NoCandidates();
  // The request type is known only as a Message here, so the field is found by name. The type
  // check is needed because SetInt32 must not be used on a repeated field or one of another type;
  // a request without a fitting field keeps its default page size.
  const pb::FieldDescriptor* size = request->GetDescriptor()->FindFieldByName("page_size");
  if (size && size->cpp_type() == pb::FieldDescriptor::CPPTYPE_INT32 && !size->is_repeated()) {
    request->GetReflection()->SetInt32(request.get(), size, kCompletionPageSize);
  }
  client::CallContext ctx;
  // An absolute point in time shared by all pages, not a fresh allowance for each call.
  ctx.deadline = start + kCompletionTimeLimit;
  return {listResource(ctx, cmdExec_->Clients().client, *request), cli::kShellCompDirectiveNoFileComp};
}

std::vector<std::string> completionProviderBase::listResource(const client::CallContext& ctx,
                                                              const client::ServiceClient& client,
                                                              pb::Message& request) const {
  // No token means the request goes out as given, which starts at the first page.
  return listResourcePage(ctx, client, request, std::nullopt);
}

std::vector<std::string> completionProviderBase::listResourcePage(
    const client::CallContext& ctx, const client::ServiceClient& client, pb::Message& request,
    std::optional<std::string> page_token) const {
  std::vector<std::string> out;
  // Looked up once, since the same request object is reused for every page and only its token
  // changes.
  const pb::FieldDescriptor* token_field = StringField(*request.GetDescriptor(), "page_token");
  std::string method = request.GetDescriptor()->name();
  // The RPC name comes from the request type: ListDatasetsRequest has 19 characters, losing the
  // last 7 leaves ListDatasets. A list request whose type does not follow this pattern would call
  // the wrong method.
  if (method.size() > 6 && method.ends_with("Request")) method.resize(method.size() - 7);
  while (true) {
    // Checked before every call, the first included, so a pre-run that used up the time leads to
    // an empty list without a request being sent.
    if (ctx.deadline && now() >= *ctx.deadline) break;
    if (page_token) {
      // Without a token field the next request would equal the last one and fetch the same page
      // again.
      if (!token_field) break;
      request.GetReflection()->SetString(&request, token_field, *page_token);
    }
    auto reply = client.Invoke(method, request, ctx);
    if (!reply || !*reply) break;
    const pb::FieldDescriptor* next = StringField(*(*reply)->GetDescriptor(), "next_page_token");
    // This check comes before the items are read, so a reply type without a next_page_token field
    // adds no candidates.
    if (!next) break;
    // The returned pointers refer into reply, which lives until the end of this pass; stringer_
    // turns each item into a string of its own before then.
    auto items = filterResources(reply->get());
    if (!items) break;
    for (const pb::Message* item : *items) out.push_back(stringer_(*item));
    std::string token = (*reply)->GetReflection()->GetString(**reply, next);
    // An empty token marks the last page. With 450 items and full pages of 200, the loop makes
    // three calls and stops after the one with 50. A page whose items are all filtered out does
    // not stop it.
    if (token.empty()) break;
    page_token = std::move(token);
  }
  return out;
}

tlerror::Result<std::vector<const pb::Message*>> completionProviderBase::filterResources(
    const pb::Message* reply) const {
  if (!reply) return tlerror::Fail("'filterResources:-response-is-nil'");
  // The items field is derived from the reply type: ListDatasetsResponse loses List and then
  // Response, leaving Datasets, which the field datasets matches once converted by UpperCamel. A
  // new kind must follow this naming or its listing fails here.
  std::string kind = reply->GetDescriptor()->name();
  if (kind.size() > 3 && kind.starts_with("List")) kind.erase(0, 4);
  if (kind.size() > 7 && kind.ends_with("Response")) kind.resize(kind.size() - 8);
  const pb::Descriptor* d = reply->GetDescriptor();
  const pb::FieldDescriptor* items = nullptr;
  for (int i = 0; i < d->field_count(); i++) {
    const pb::FieldDescriptor* f = d->field(i);
    // Requiring a repeated message field keeps scalar fields such as the page token out, and makes
    // GetRepeatedMessage below valid.
    if (f->is_repeated() && f->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE &&
        UpperCamel(f->name()) == kind) {
      items = f;
      break;
    }
  }
  if (!items) return tlerror::Failf("'filterResources: field {} not found in response'", kind);
  // The pointers are borrowed from reply, so they must not be used after it is destroyed or
  // changed.
  std::vector<const pb::Message*> out;
  const pb::Reflection* r = reply->GetReflection();
  const int n = r->FieldSize(*reply, items);
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; i++) {
    const pb::Message& item = r->GetRepeatedMessage(*reply, items, i);
    // An unset filter accepts everything, like the default one CompletionProvider installs.
    if (!filter_ || filter_(item)) out.push_back(&item);
  }
  return out;
}

// ---- The kinds ----

namespace rn = resource_name;

// The pattern of all the factories here: a stringer that picks the ID out of the item's name, and
// a query for the current account. The request type decides which RPC is called, so it must list
// the same item type as the template argument. No filter is set, so models of every kind are
// offered until WithFilter narrows them.
CompletionProvider<gateway::Model> NewModelIdCompletionProvider(cmdExec& exec) {
  auto p = NewCompletionProvider<gateway::Model>(
      exec, IdOf<rn::ModelName, gateway::Model>(&rn::ModelName::ModelId));
  p.WithQueryProvider(AccountQuery<gateway::ListModelsRequest>(exec));
  return p;
}

CompletionProvider<gateway::Dataset> NewDatasetIdCompletionProvider(cmdExec& exec) {
  auto p = NewCompletionProvider<gateway::Dataset>(
      exec, IdOf<rn::DatasetName, gateway::Dataset>(&rn::DatasetName::DatasetId));
  p.WithQueryProvider(AccountQuery<gateway::ListDatasetsRequest>(exec));
  return p;
}

CompletionProvider<gateway::EvaluationJob> NewEvaluationJobIdCompletionProvider(cmdExec& exec) {
  auto p = NewCompletionProvider<gateway::EvaluationJob>(
      exec, IdOf<rn::EvaluationJobName, gateway::EvaluationJob>(&rn::EvaluationJobName::EvaluationJobId));
  p.WithQueryProvider(AccountQuery<gateway::ListEvaluationJobsRequest>(exec));
  return p;
}

CompletionProvider<gateway::EagleTrainingJob> NewEagleTrainingJobIdCompletionProvider(cmdExec& exec) {
  auto p = NewCompletionProvider<gateway::EagleTrainingJob>(
      exec, IdOf<rn::EagleTrainingJobName, gateway::EagleTrainingJob>(
                &rn::EagleTrainingJobName::EagleTrainingJobId));
  p.WithQueryProvider(AccountQuery<gateway::ListEagleTrainingJobsRequest>(exec));
  return p;
}

CompletionProvider<gateway::BatchInferenceJob> NewBatchInferenceJobIdCompletionProvider(cmdExec& exec) {
  auto p = NewCompletionProvider<gateway::BatchInferenceJob>(
      exec, IdOf<rn::BatchInferenceJobName, gateway::BatchInferenceJob>(
                &rn::BatchInferenceJobName::BatchInferenceJobId));
  p.WithQueryProvider(AccountQuery<gateway::ListBatchInferenceJobsRequest>(exec));
  return p;
}

CompletionProvider<gateway::SupervisedFineTuningJob> NewSupervisedFineTuningJobIdCompletionProvider(
    cmdExec& exec) {
  auto p = NewCompletionProvider<gateway::SupervisedFineTuningJob>(
      exec, IdOf<rn::SupervisedFineTuningJobName, gateway::SupervisedFineTuningJob>(
                &rn::SupervisedFineTuningJobName::SupervisedFineTuningJobId));
  p.WithQueryProvider(AccountQuery<gateway::ListSupervisedFineTuningJobsRequest>(exec));
  return p;
}

CompletionProvider<gateway::RlorTrainerJob> NewRlorTrainerJobIdCompletionProvider(cmdExec& exec) {
  auto p = NewCompletionProvider<gateway::RlorTrainerJob>(
      exec, IdOf<rn::RlorTrainerJobName, gateway::RlorTrainerJob>(&rn::RlorTrainerJobName::RlorTrainerJobId));
  p.WithQueryProvider(AccountQuery<gateway::ListRlorTrainerJobsRequest>(exec));
  return p;
}

CompletionProvider<gateway::DpoJob> NewDpoJobIdCompletionProvider(cmdExec& exec) {
  auto p = NewCompletionProvider<gateway::DpoJob>(
      exec, IdOf<rn::DpoJobName, gateway::DpoJob>(&rn::DpoJobName::DpoJobId));
  p.WithQueryProvider(AccountQuery<gateway::ListDpoJobsRequest>(exec));
  return p;
}

CompletionProvider<gateway::ReinforcementFineTuningJob> NewReinforcementFineTuningJobIdCompletionProvider(
    cmdExec& exec) {
  auto p = NewCompletionProvider<gateway::ReinforcementFineTuningJob>(
      exec, IdOf<rn::ReinforcementFineTuningJobName, gateway::ReinforcementFineTuningJob>(
                &rn::ReinforcementFineTuningJobName::ReinforcementFineTuningJobId));
  p.WithQueryProvider(AccountQuery<gateway::ListReinforcementFineTuningJobsRequest>(exec));
  return p;
}

CompletionProvider<gateway::DatasetValidationJob> NewDatasetValidationJobIdCompletionProvider(cmdExec& exec) {
  auto p = NewCompletionProvider<gateway::DatasetValidationJob>(
      exec, IdOf<rn::DatasetValidationJobName, gateway::DatasetValidationJob>(
                &rn::DatasetValidationJobName::DatasetValidationJobId));
  p.WithQueryProvider(AccountQuery<gateway::ListDatasetValidationJobsRequest>(exec));
  return p;
}

// Evaluators are listed, unlike in NewEvaluationJobIdCompletionProvider, which lists the jobs that
// run under a similar name.
CompletionProvider<gateway::Evaluator> NewEvaluatorIdCompletionProvider(cmdExec& exec) {
  auto p = NewCompletionProvider<gateway::Evaluator>(
      exec, IdOf<rn::EvaluatorName, gateway::Evaluator>(&rn::EvaluatorName::EvaluatorId));
  p.WithQueryProvider(AccountQuery<gateway::ListEvaluatorsRequest>(exec));
  return p;
}

// Applied to items already received: the server still returns models of all kinds, and the
// rejected ones take up room in each page and time before the deadline.
bool IsBaseModel(const gateway::Model& m) { return m.kind() == gateway::Model::HF_BASE_MODEL; }
bool IsDraftModel(const gateway::Model& m) { return m.kind() == gateway::Model::DRAFT_ADDON; }

// ---- The registrations ----

namespace {

// What a completed argument or flag refers to. kSelf stands for the kind of the row's own group,
// so under dpo-job the source-job flag offers DPO jobs.
enum class Target { kModel, kBaseModel, kDraftModel, kDataset, kEvaluator, kSelf };

// One completion for one group, shared by the listed verbs. The views point at string literals in
// the table, so they need no owner.
struct Registration {
  std::string_view group;
  std::vector<std::string_view> verbs;
  std::string_view flag;  // empty: the positional argument
  Target target;
};

// Adding a completion means adding a row. Group and verb must equal the command words exactly; a
// row that matches no command has no effect and reports nothing.
const std::vector<Registration>& Registrations() {
  static const std::vector<Registration> table = {
      {"batch-inference-job", {"create"}, "model", Target::kBaseModel},
      {"batch-inference-job", {"create"}, "input-dataset-id", Target::kDataset},
      {"batch-inference-job", {"get", "delete"}, "", Target::kSelf},
      {"dataset-validation-job", {"create"}, "dataset-name", Target::kDataset},
      {"dataset-validation-job", {"get", "delete"}, "", Target::kSelf},
      {"dpo-job", {"create"}, "base-model", Target::kBaseModel},
      {"dpo-job", {"create"}, "dataset", Target::kDataset},
      {"dpo-job", {"create"}, "evaluation-dataset", Target::kDataset},
      {"dpo-job", {"create"}, "source-job", Target::kSelf},
      {"dpo-job", {"get", "export-metrics", "delete", "cancel", "resume"}, "", Target::kSelf},
      {"eagle-training-job", {"create"}, "input-draft-model", Target::kDraftModel},
      {"eagle-training-job", {"create"}, "base-model", Target::kBaseModel},
      {"eagle-training-job", {"create"}, "dataset", Target::kDataset},
      {"eagle-training-job", {"get", "delete", "resume"}, "", Target::kSelf},
      {"evaluation-job", {"create"}, "input-dataset", Target::kDataset},
      // Evaluators, not evaluation jobs: the flag takes an evaluator's ID.
      {"evaluation-job", {"create"}, "evaluator-id", Target::kEvaluator},
      {"reinforcement-fine-tuning-job", {"create"}, "base-model", Target::kBaseModel},
      {"reinforcement-fine-tuning-job", {"create"}, "dataset", Target::kDataset},
      {"reinforcement-fine-tuning-job", {"create"}, "source-job", Target::kSelf},
      {"reinforcement-fine-tuning-job", {"get", "delete", "cancel", "resume", "debug"}, "", Target::kSelf},
      {"rlor-trainer-job", {"create"}, "base-model", Target::kBaseModel},
      {"rlor-trainer-job", {"create"}, "dataset", Target::kDataset},
      {"rlor-trainer-job", {"create"}, "evaluation-dataset", Target::kDataset},
      {"rlor-trainer-job", {"get", "delete", "cancel"}, "", Target::kSelf},
      {"supervised-fine-tuning-job", {"create"}, "base-model", Target::kBaseModel},
      {"supervised-fine-tuning-job", {"create"}, "dataset", Target::kDataset},
      {"supervised-fine-tuning-job", {"create"}, "evaluation-dataset", Target::kDataset},
      {"supervised-fine-tuning-job", {"create"}, "source-job", Target::kSelf},
      {"supervised-fine-tuning-job", {"get", "delete", "cancel", "resume"}, "", Target::kSelf},
  };
  return table;
}

// The provider of the group's own kind.
std::optional<completionProviderBase> SelfProvider(cmdExec& exec, std::string_view group) {
  if (group == "batch-inference-job") return NewBatchInferenceJobIdCompletionProvider(exec);
  if (group == "dataset-validation-job") return NewDatasetValidationJobIdCompletionProvider(exec);
  if (group == "dpo-job") return NewDpoJobIdCompletionProvider(exec);
  if (group == "eagle-training-job") return NewEagleTrainingJobIdCompletionProvider(exec);
  if (group == "evaluation-job") return NewEvaluationJobIdCompletionProvider(exec);
  if (group == "reinforcement-fine-tuning-job")
    return NewReinforcementFineTuningJobIdCompletionProvider(exec);
  if (group == "rlor-trainer-job") return NewRlorTrainerJobIdCompletionProvider(exec);
  if (group == "supervised-fine-tuning-job") return NewSupervisedFineTuningJobIdCompletionProvider(exec);
  return std::nullopt;
}

std::optional<completionProviderBase> ProviderFor(cmdExec& exec, std::string_view group, Target target) {
  switch (target) {
    case Target::kModel:
      return NewModelIdCompletionProvider(exec);
    case Target::kBaseModel:
      // WithFilter returns a reference to the temporary provider; it is copied into the optional
      // before the temporary is destroyed.
      return NewModelIdCompletionProvider(exec).WithFilter(IsBaseModel);
    case Target::kDraftModel:
      return NewModelIdCompletionProvider(exec).WithFilter(IsDraftModel);
    case Target::kDataset:
      return NewDatasetIdCompletionProvider(exec);
    case Target::kEvaluator:
      return NewEvaluatorIdCompletionProvider(exec);
    case Target::kSelf:
      return SelfProvider(exec, group);
  }
  return std::nullopt;
}

void Register(cmdExec& exec, std::string_view group, std::string_view verb, cli::Command& leaf) {
  // The loop does not stop at a match, since one leaf can own several completions: dpo-job create
  // matches four rows, for base-model, dataset, evaluation-dataset and source-job.
  for (const Registration& r : Registrations()) {
    if (r.group != group) continue;
    if (std::find(r.verbs.begin(), r.verbs.end(), verb) == r.verbs.end()) continue;
    std::optional<completionProviderBase> p = ProviderFor(exec, group, r.target);
    if (!p) continue;
    if (r.flag.empty()) {
      p->RegisterArgCompletionFunc(leaf);
    } else {
      (void)p->RegisterFlagCompletionFunc(leaf, r.flag);  // a leaf without the flag keeps none
    }
  }
}

// Lets RegisterBelow tell nouns from verbs, so a group becomes known as soon as it has a row in
// the table.
bool IsResourceGroup(std::string_view word) {
  return std::any_of(Registrations().begin(), Registrations().end(),
                     [&](const Registration& r) { return r.group == word; });
}

void RegisterBelow(cmdExec& exec, cli::Command& cmd) {
  for (cli::Command* sub : cmd.Commands()) {
    // Only leaves receive completions; a command with children is walked through instead, to any
    // depth.
    if (sub->HasSubCommands()) {
      RegisterBelow(exec, *sub);
      continue;
    }
    // A leaf directly under the root has no group or verb above it to pair with.
    if (!cmd.HasParent()) continue;
    if (IsResourceGroup(cmd.Name())) {
      RegisterResourceCompletions(exec, cmd.Name(), *sub);  // dpo-job get
    } else if (IsResourceGroup(sub->Name())) {
      // Calls Register directly because here the verb is the parent's name;
      // RegisterResourceCompletions would take the leaf's name, dpo-job, as the verb and match
      // nothing.
      Register(exec, sub->Name(), cmd.Name(),
               *sub);  // a verb-first group names its leaf by the noun: get dpo-job
    }
  }
}

// After every other row of the command table: the whole tree is there.
const bool kTreeRegistered = [] {
  // The constant exists for its initializer, which hooks the walk into the building of the root
  // command; the walk itself runs when that hook is called.
  RegisterRootCommands(1000, [](cmdExec& exec, cli::Command& root) { RegisterTreeCompletions(exec, root); });
  return true;
}();

}  // namespace

void RegisterTreeCompletions(cmdExec& exec, cli::Command& root) { RegisterBelow(exec, root); }

// The leaf's current name serves as the verb, so this must run while the leaf is still called get
// or create.
void RegisterResourceCompletions(cmdExec& exec, std::string_view group, cli::Command& leaf) {
  Register(exec, group, leaf.Name(), leaf);
}

}  // namespace cmds
