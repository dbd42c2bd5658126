#pragma once
// Completion of resource IDs: a provider lists one kind in the current account
// through the Gateway, page after page, and offers each accepted item's bare ID.
//
//   NewDatasetIdCompletionProvider(exec).RegisterFlagCompletionFunc(create, "dataset");
//   NewModelIdCompletionProvider(exec).WithFilter(IsBaseModel).RegisterArgCompletionFunc(get);
//
// A completion request prepares the session as a real command does (the root
// pre-run; never asking the user to choose an account), then lists. The listing
// stops at kCompletionTimeLimit and offers what it has; a failing page offers the
// pages before it and prints nothing. Candidates always come with the
// no-file-completion directive, unsorted and not narrowed to the typed word.
#include <google/protobuf/message.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control_plane/client/service_client.h"
#include "control_plane/client/transport.h"
#include "control_plane/pkg/tlerror/tlerror.h"
#include "gateway/batch_inference_job.pb.h"
#include "gateway/dataset.pb.h"
#include "gateway/dataset_validation_job.pb.h"
#include "gateway/dpo.pb.h"
#include "gateway/eagle_training_job.pb.h"
#include "gateway/evaluation_job.pb.h"
#include "gateway/evaluator.pb.h"
#include "gateway/model.pb.h"
#include "gateway/reinforcement_fine_tuning_job.pb.h"
#include "gateway/rlor_trainer_job.pb.h"
#include "gateway/supervised_fine_tuning_job.pb.h"
#include "pkg/cli/command.h"
#include "pkg/cmds/cmd_exec.h"

namespace cmds {

// How long one completion request may list before it offers what it has.
inline constexpr std::chrono::milliseconds kCompletionTimeLimit{2000};
// Items asked for per list call.
inline constexpr int kCompletionPageSize = 200;

// Builds a fresh list request (ListDatasetsRequest, ...).
using QueryProvider = std::function<std::unique_ptr<google::protobuf::Message>()>;

// The part of a provider that does not depend on the item type.
class completionProviderBase {
 public:
  // The completion function registered with the framework: candidates of completer;
  // the word being typed is not used.
  cli::Completions operator()(cli::Command& cmd, const std::vector<std::string>& args,
                              std::string_view) const {
    return completer(cmd, args);
  }

  // Makes this provider the command's positional-argument completion, replacing any.
  void RegisterArgCompletionFunc(cli::Command& cmd) const;
  // Makes it the completion of the flag's value: the framework's error for no such
  // flag or one already registered.
  tlerror::Result<void> RegisterFlagCompletionFunc(cli::Command& cmd, std::string_view flag) const;

  // Every accepted ID of the kind, with the no-file-completion directive.
  cli::Completions completer(cli::Command& cmd, const std::vector<std::string>& args) const;
  // Runs the root pre-run; fails only with "failed to find parent command" when no
  // command above cmd is the root.
  tlerror::Result<void> initializeParentCommand(cli::Command& cmd,
                                                const std::vector<std::string>& args) const;
  // The candidates of every page (from page_token on, for listResourcePage). A failed
  // page ends the listing; the pages before it are kept.
  std::vector<std::string> listResource(const client::CallContext& ctx, const client::ServiceClient& client,
                                        google::protobuf::Message& request) const;
  std::vector<std::string> listResourcePage(const client::CallContext& ctx,
                                            const client::ServiceClient& client,
                                            google::protobuf::Message& request,
                                            std::optional<std::string> page_token) const;
  // The accepted items of one reply, in reply order.
  tlerror::Result<std::vector<const google::protobuf::Message*>> filterResources(
      const google::protobuf::Message* reply) const;

  // The clock of the time limit; tests replace it.
  std::function<client::Clock::time_point()> now = [] { return client::Clock::now(); };

 protected:
  completionProviderBase() = default;

  cmdExec* cmdExec_ = nullptr;
  std::function<std::string(const google::protobuf::Message&)> stringer_;
  std::function<bool(const google::protobuf::Message&)> filter_;
  QueryProvider queryProvider_;
};

template <class Item>
class CompletionProvider : public completionProviderBase {
 public:
  using CompletionMap = std::function<std::string(const Item&)>;
  using CompletionFilter = std::function<bool(const Item&)>;

  CompletionProvider(cmdExec* exec, CompletionMap stringer) {
    cmdExec_ = exec;
    stringer_ = [s = std::move(stringer)](const google::protobuf::Message& m) { return Apply(s, m); };
    filter_ = [](const google::protobuf::Message&) { return true; };
  }

  CompletionProvider& WithQueryProvider(QueryProvider q) {
    queryProvider_ = std::move(q);
    return *this;
  }
  CompletionProvider& WithFilter(CompletionFilter f) {
    filter_ = [f = std::move(f)](const google::protobuf::Message& m) { return Apply(f, m); };
    return *this;
  }

 private:
  // Replies are of the generated types; a stranger of the same schema is copied.
  template <class F>
  static auto Apply(const F& f, const google::protobuf::Message& m) {
    if (const auto* typed = dynamic_cast<const Item*>(&m)) return f(*typed);
    Item copy;
    copy.ParseFromString(m.SerializeAsString());
    return f(copy);
  }
};

template <class Item>
CompletionProvider<Item> NewCompletionProvider(cmdExec& exec,
                                               typename CompletionProvider<Item>::CompletionMap stringer) {
  return CompletionProvider<Item>(&exec, std::move(stringer));
}

CompletionProvider<gateway::Model> NewModelIdCompletionProvider(cmdExec& exec);
CompletionProvider<gateway::Dataset> NewDatasetIdCompletionProvider(cmdExec& exec);
CompletionProvider<gateway::EvaluationJob> NewEvaluationJobIdCompletionProvider(cmdExec& exec);
CompletionProvider<gateway::EagleTrainingJob> NewEagleTrainingJobIdCompletionProvider(cmdExec& exec);
CompletionProvider<gateway::BatchInferenceJob> NewBatchInferenceJobIdCompletionProvider(cmdExec& exec);
CompletionProvider<gateway::SupervisedFineTuningJob> NewSupervisedFineTuningJobIdCompletionProvider(
    cmdExec& exec);
CompletionProvider<gateway::RlorTrainerJob> NewRlorTrainerJobIdCompletionProvider(cmdExec& exec);
CompletionProvider<gateway::DpoJob> NewDpoJobIdCompletionProvider(cmdExec& exec);
CompletionProvider<gateway::ReinforcementFineTuningJob> NewReinforcementFineTuningJobIdCompletionProvider(
    cmdExec& exec);
CompletionProvider<gateway::DatasetValidationJob> NewDatasetValidationJobIdCompletionProvider(cmdExec& exec);
// For the --evaluator-id flag of evaluation-job create.
CompletionProvider<gateway::Evaluator> NewEvaluatorIdCompletionProvider(cmdExec& exec);

// The model filters of the flags that take a base model or a draft model.
bool IsBaseModel(const gateway::Model& m);
bool IsDraftModel(const gateway::Model& m);

// The completions of one leaf of a resource group, by the group's word ("dpo-job")
// and the leaf's verb (its name while the constructor builds it, before any rename
// for a verb-first group). A constructor calls it once per leaf it builds; flags the
// leaf lacks are skipped. Leaves without completions are left alone.
void RegisterResourceCompletions(cmdExec& exec, std::string_view group, cli::Command& leaf);
// The same for every leaf of a finished tree: "dpo-job get" and the verb-first
// "get dpo-job" alike. Run at start-up after every command is added, so commands
// need not call the above themselves; a flag already given a completion keeps it.
void RegisterTreeCompletions(cmdExec& exec, cli::Command& root);

}  // namespace cmds
