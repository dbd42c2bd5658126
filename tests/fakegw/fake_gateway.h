#pragma once
// The local gateway's behaviour, apart from the network: every method of every
// service compiled into the schema answers from an in-memory resource store that
// follows the schema's naming conventions, unless a script says otherwise.
#include <google/protobuf/message.h>
#include <grpcpp/support/status.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control_plane/pkg/tlerror/tlerror.h"

namespace fakegw {

using Metadata = std::vector<std::pair<std::string, std::string>>;

// The answer to one call.
struct Outcome {
  grpc::Status status;
  std::string reply;  // serialized reply, when status is OK
  std::chrono::milliseconds delay{0};
};

// One scripted answer; a method's steps are used in turn and the last one repeats.
struct Step {
  int code = 0;
  std::string message;
  std::optional<nlohmann::json> reply;  // none and code 0: the store answers
  std::chrono::milliseconds delay{0};
};

class FakeGateway {
 public:
  struct Options {
    std::string script_path;  // re-read whenever the file changes; may not exist yet
    std::string log_path;     // JSON lines, one per call; empty: no log
  };

  static tlerror::Result<std::unique_ptr<FakeGateway>> New(Options options);
  ~FakeGateway();

  // Adds resources: [{"type": "gateway.Deployment", "resource": {...}}, ...].
  tlerror::Result<void> Seed(const nlohmann::json& seed);
  // Replaces every script: {"GetDeployment": step or [steps], "/svc/Method": ...}.
  tlerror::Result<void> SetScript(const nlohmann::json& script);

  Outcome Handle(std::string_view method_path, const Metadata& metadata, std::string_view request);

 private:
  struct Entry {
    std::unique_ptr<google::protobuf::Message> resource;
    bool deleted = false;
  };

  explicit FakeGateway(Options options);
  void ReloadScriptIfChanged();
  std::optional<Step> NextStep(const std::string& path, const std::string& method_name);
  Outcome FromStep(const Step& step, const google::protobuf::Descriptor& reply_type);
  Outcome FromStore(const google::protobuf::MethodDescriptor& method, const google::protobuf::Message& request);
  Outcome Get(const google::protobuf::Message& request, const google::protobuf::Descriptor& reply_type);
  Outcome List(const google::protobuf::Message& request, const google::protobuf::Descriptor& reply_type);
  Outcome Create(const google::protobuf::Message& request, const google::protobuf::Descriptor& reply_type,
                 std::string_view kind);
  Outcome Update(const google::protobuf::Message& request, const google::protobuf::Descriptor& reply_type,
                 std::string_view kind);
  Outcome Delete(const google::protobuf::Message& request, const google::protobuf::Descriptor& reply_type,
                 bool undelete);
  std::string NewId(const google::protobuf::Descriptor& type);
  void Log(std::string_view method_path, const Metadata& metadata, const nlohmann::json& request,
           const std::string& request_error, int code);

  Options options_;
  std::mutex mu_;
  std::map<std::string, Entry> store_;  // by resource name
  std::map<std::string, std::vector<Step>> script_;
  std::map<std::string, size_t> used_;  // steps used per script key
  std::string script_error_;
  std::optional<std::tuple<dev_t, ino_t, off_t, long, long>> script_identity_;
  int log_fd_ = -1;
  int next_id_ = 1;
};

// Parses a step or a list of steps of the script file.
tlerror::Result<std::vector<Step>> ParseSteps(const nlohmann::json& value);

}  // namespace fakegw
