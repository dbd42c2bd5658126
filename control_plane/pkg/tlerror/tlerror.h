#pragma once
// Errors are values: a chain of texts, each layer either a plain message, a context
// that wraps a cause ("context: cause"), an External that carries a platform status
// code, or the status of a failed remote call.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace grpc {
class Status;
}

namespace tlerror {

// Where an error's holder is to log it (see Error::WithL).
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Log(std::string_view message) = 0;
};

class Error {
 public:
  enum class Kind { kPlain, kContext, kExternal, kRpc, kLogger };

  Error() = default;  // an empty error; avoid: every error should say something
  explicit Error(std::string message);

  // An External with the given platform status code (gRPC numbering).
  static Error New(int code, std::string message);
  template <typename... Args>
  static Error Newf(int code, fmt::format_string<Args...> f, Args&&... args) {
    return New(code, fmt::format(f, std::forward<Args>(args)...));
  }
  // The error of a failed remote call; prints as the platform's RPC errors do.
  static Error FromStatus(const grpc::Status& status);
  static Error FromRpc(int code, std::string message);

  // "context: cause"; the cause's code survives.
  Error Wrap(std::string_view context) const;
  // An External of code `code` around this error.
  Error AsExternal(int code) const;

  // The full text, as printed.
  std::string text() const;
  // The code of the innermost External or RPC failure in the chain, if any.
  std::optional<int> code() const;
  // The status the error reports. The outermost External or RPC failure decides:
  // an RPC failure gives its own status; an External gives the status of the
  // innermost External below it (or its own), with that External's wrapped text as
  // the message (no "code=" prefix). Without either: UNKNOWN with the full text.
  grpc::Status Status() const;
  grpc::Status GRPCStatus() const;

  // A Logger layer: carries the logger its holder is to log with; prints and
  // unwraps as the error it holds, so the code is still found through it.
  Error WithL(std::shared_ptr<LogSink> logger) const;
  // The logger of the outermost Logger layer, if any.
  std::shared_ptr<LogSink> Logger() const;

  Kind kind() const;
  // The next error in the chain, if any.
  std::optional<Error> Unwrap() const;

 private:
  struct Node;
  static std::string NodeText(const std::shared_ptr<const Node>& n);
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

template <typename T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string message) { return std::unexpected(Error(std::move(message))); }

template <typename... Args>
std::unexpected<Error> Failf(fmt::format_string<Args...> f, Args&&... args) {
  return std::unexpected(Error(fmt::format(f, std::forward<Args>(args)...)));
}

// Wraps the error of a failed result with context, passing success through.
template <typename T>
std::expected<T, Error> WrapErr(std::expected<T, Error> r, std::string_view context) {
  if (r) return r;
  return std::unexpected(r.error().Wrap(context));
}

// Name of a gRPC status code as the platform's enumeration prints it (NOT_FOUND).
std::string CodeName(int code);
// Name as gRPC's own error text prints it (NotFound).
std::string RpcCodeName(int code);

}  // namespace tlerror
