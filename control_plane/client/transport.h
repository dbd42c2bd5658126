#pragma once
// The bottom of the call path: one unary call on the control-plane connection, with
// the request and the reply as serialized bytes. Credentials and retries are layers
// over this interface, so each of them can be tested without a server.
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control_plane/pkg/tlerror/tlerror.h"

namespace client {

// Outgoing metadata in the order it is added; keys are lower case.
using Metadata = std::vector<std::pair<std::string, std::string>>;

using Clock = std::chrono::system_clock;

// What a caller hands down with every call.
struct CallContext {
  // The caller's own deadline; none means the call may take as long as it needs.
  std::optional<Clock::time_point> deadline;
  Metadata metadata;
};

class Transport {
 public:
  virtual ~Transport() = default;

  // One unary call of `method`, the full path ("/gateway.Gateway/GetDeployment").
  // A failed call is an error holding its gRPC status (tlerror::Error::FromStatus)
  // or the error of a layer that stopped it; there is then no reply.
  virtual tlerror::Result<grpc::ByteBuffer> Unary(std::string_view method, const grpc::ByteBuffer& request,
                                                  const CallContext& ctx) = 0;
};

// The largest message sent or received on the control-plane connection.
inline constexpr int kMaxMessageBytes = 20 * 1024 * 1024;

struct ChannelOptions {
  bool insecure = false;   // plaintext instead of TLS
  std::string user_agent;  // "tessctl/1.7.14"; gRPC appends its own token
  int max_message_bytes = kMaxMessageBytes;
};

// Opens the connection lazily: nothing is sent until the first call.
tlerror::Result<std::shared_ptr<grpc::Channel>> Dial(const std::string& address, const ChannelOptions& options);

// Calls on a gRPC channel; every call gets a context of its own.
class ChannelTransport final : public Transport {
 public:
  explicit ChannelTransport(std::shared_ptr<grpc::Channel> channel);

  tlerror::Result<grpc::ByteBuffer> Unary(std::string_view method, const grpc::ByteBuffer& request,
                                          const CallContext& ctx) override;

 private:
  std::shared_ptr<grpc::Channel> channel_;
  grpc::GenericStub stub_;
};

// Produces the metadata one call adds (credentials); a failure stops the call.
using MetadataSource = std::function<tlerror::Result<Metadata>(std::string_view method)>;

// Adds per-call metadata ahead of the layers below it.
class MetadataTransport final : public Transport {
 public:
  MetadataTransport(std::shared_ptr<Transport> next, MetadataSource source);

  tlerror::Result<grpc::ByteBuffer> Unary(std::string_view method, const grpc::ByteBuffer& request,
                                          const CallContext& ctx) override;

 private:
  std::shared_ptr<Transport> next_;
  MetadataSource source_;
};

// Bytes of a message in the form the transports carry, and back.
grpc::ByteBuffer ToByteBuffer(std::string_view bytes);
std::string FromByteBuffer(const grpc::ByteBuffer& buffer);

}  // namespace client
