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

class Error {
 public:
  enum class Kind { kPlain, kContext, kExternal, kRpc, kLogger };

  Error() = default;  // an empty error; avoid: every error should say something
  explicit Error(std::string message);

  // An External with the given platform status code (gRPC numbering).
  static Error New(int code, std::string message);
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
  // The innermost code's status: its own message without prefixes.
  grpc::Status Status() const;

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
