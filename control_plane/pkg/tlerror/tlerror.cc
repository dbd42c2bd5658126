/*
 * Implements errors as immutable linked chains. Wrapping puts a new node in front of the existing
 * chain, which is shared and not copied, so an error can be wrapped several times without its
 * holders affecting each other. Text is built by walking the chain from the outside in; code,
 * status and logger lookups walk the same way but differ in which layer they let decide.
 */
#include "control_plane/pkg/tlerror/tlerror.h"

#include <grpcpp/support/status.h>

namespace tlerror {

struct Error::Node {
  Kind kind = Kind::kPlain;
  std::string text;  // message, or context for kContext
  int code = 0;
  std::shared_ptr<const Node> wrapped;
  std::shared_ptr<LogSink> logger;  // kLogger only
};

namespace {
// Indexed directly by status code, so the order of both tables is the numbering 0 to 16 and must
// stay in step with the bounds checks below.
constexpr const char* kCodeNames[] = {
    "OK",        "CANCELLED",         "UNKNOWN",           "INVALID_ARGUMENT", "DEADLINE_EXCEEDED",
    "NOT_FOUND", "ALREADY_EXISTS",    "PERMISSION_DENIED", "RESOURCE_EXHAUSTED",
    "FAILED_PRECONDITION", "ABORTED", "OUT_OF_RANGE",      "UNIMPLEMENTED",    "INTERNAL",
    "UNAVAILABLE", "DATA_LOSS",       "UNAUTHENTICATED"};
constexpr const char* kRpcCodeNames[] = {
    "OK",       "Canceled",      "Unknown",          "InvalidArgument", "DeadlineExceeded",
    "NotFound", "AlreadyExists", "PermissionDenied", "ResourceExhausted",
    "FailedPrecondition", "Aborted", "OutOfRange",   "Unimplemented",   "Internal",
    "Unavailable", "DataLoss",   "Unauthenticated"};
}  // namespace

std::string CodeName(int code) {
  if (code >= 0 && code <= 16) return kCodeNames[code];
  return std::to_string(code);
}

std::string RpcCodeName(int code) {
  if (code >= 0 && code <= 16) return kRpcCodeNames[code];
  return fmt::format("Code({})", code);
}

// Recurses down the chain. A kContext node "a" around plain "b" gives "a: b". A kLogger node adds
// nothing of its own, and a null node gives an empty string.
std::string Error::NodeText(const std::shared_ptr<const Node>& n) {
  if (!n) return "";
  switch (n->kind) {
    case Error::Kind::kPlain:
      return n->text;
    case Error::Kind::kContext:
      return n->text + ": " + NodeText(n->wrapped);
    case Error::Kind::kExternal:
      return fmt::format("code={}, message={}", CodeName(n->code), NodeText(n->wrapped));
    case Error::Kind::kRpc:
      return fmt::format("rpc error: code = {} desc = {}", RpcCodeName(n->code), n->text);
    case Error::Kind::kLogger:
      return NodeText(n->wrapped);
  }
  return "";
}

Error::Error(std::string message)
    : node_(std::make_shared<const Node>(Node{Kind::kPlain, std::move(message), 0, nullptr, nullptr})) {}

Error Error::New(int code, std::string message) {
  // Makes two nodes, an External around a plain message; Status() relies on this to report the
  // message without its "code=" prefix.
  return Error(message).AsExternal(code);
}

Error Error::FromRpc(int code, std::string message) {
  return Error(std::make_shared<const Node>(Node{Kind::kRpc, std::move(message), code, nullptr, nullptr}));
}

Error Error::FromStatus(const grpc::Status& status) {
  return FromRpc(static_cast<int>(status.error_code()), status.error_message());
}

Error Error::Wrap(std::string_view context) const {
  return Error(std::make_shared<const Node>(Node{Kind::kContext, std::string(context), 0, node_, nullptr}));
}

Error Error::AsExternal(int code) const {
  return Error(std::make_shared<const Node>(Node{Kind::kExternal, "", code, node_, nullptr}));
}

std::string Error::text() const { return NodeText(node_); }

Error::Kind Error::kind() const { return node_ ? node_->kind : Kind::kPlain; }

std::optional<Error> Error::Unwrap() const {
  if (!node_ || !node_->wrapped) return std::nullopt;
  return Error(node_->wrapped);
}

std::optional<int> Error::code() const {
  std::optional<int> found;
  for (auto n = node_; n; n = n->wrapped) {
    // Keeps overwriting, so the innermost match wins. With External 13 around RPC failure 14 this
    // gives 14, whereas Status() reports 13.
    if (n->kind == Kind::kExternal || n->kind == Kind::kRpc) found = n->code;
  }
  return found;
}

grpc::Status Error::Status() const {
  std::shared_ptr<const Node> first;
  for (auto n = node_; n; n = n->wrapped) {
    if (n->kind == Kind::kExternal || n->kind == Kind::kRpc) {
      first = n;
      break;
    }
  }
  if (!first) return grpc::Status(grpc::StatusCode::UNKNOWN, text());
  // An outermost RPC failure reports its own text, so context wrapped around it does not appear in
  // the status message.
  if (first->kind == Kind::kRpc) return grpc::Status(static_cast<grpc::StatusCode>(first->code), first->text);
  // The innermost External wins.
  std::shared_ptr<const Node> inner = first;
  // Only Externals are considered here. An RPC failure further down does not change the code, but
  // its text still appears in the message.
  for (auto n = first->wrapped; n; n = n->wrapped) {
    if (n->kind == Kind::kExternal) inner = n;
  }
  return grpc::Status(static_cast<grpc::StatusCode>(inner->code), NodeText(inner->wrapped));
}

grpc::Status Error::GRPCStatus() const { return Status(); }

Error Error::WithL(std::shared_ptr<LogSink> logger) const {
  return Error(std::make_shared<const Node>(Node{Kind::kLogger, "", 0, node_, std::move(logger)}));
}

std::shared_ptr<LogSink> Error::Logger() const {
  // Stops at the first Logger layer from the outside, so a later WithL overrides an earlier one.
  for (auto n = node_; n; n = n->wrapped) {
    if (n->kind == Kind::kLogger) return n->logger;
  }
  return nullptr;
}

}  // namespace tlerror
