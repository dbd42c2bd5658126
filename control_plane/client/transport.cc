/*
 * Opens the gRPC channel and carries serialized calls over it. A call enters through the outermost
 * Transport: MetadataTransport asks its source for extra metadata and passes the enlarged context
 * to the next layer, and ChannelTransport at the bottom makes the actual call and blocks until it
 * finishes. Failures travel back up as tlerror values instead of replies.
 */
#include "control_plane/client/transport.h"

#include <future>

namespace client {

tlerror::Result<std::shared_ptr<grpc::Channel>> Dial(const std::string& address, const ChannelOptions& options) {
  if (address.empty()) return tlerror::Fail("empty gateway address");
  // gRPC shuts down with its last channel, and after a large message that shutdown
  // waits about ten seconds; the connection's library reference is kept for the
  // life of the process instead.
  static const bool kept = (grpc_init(), true);
  (void)kept;
  grpc::ChannelArguments args;
  if (!options.user_agent.empty()) args.SetUserAgentPrefix(options.user_agent);
  // Set in both directions, since gRPC by itself refuses to receive messages over 4 MB.
  args.SetMaxReceiveMessageSize(options.max_message_bytes);
  args.SetMaxSendMessageSize(options.max_message_bytes);
  std::shared_ptr<grpc::ChannelCredentials> creds =
      options.insecure ? grpc::InsecureChannelCredentials() : grpc::SslCredentials(grpc::SslCredentialsOptions());
  auto channel = grpc::CreateCustomChannel(address, creds, args);
  if (!channel) return tlerror::Failf("cannot open a connection to {}", address);
  return channel;
}

ChannelTransport::ChannelTransport(std::shared_ptr<grpc::Channel> channel)
    : channel_(std::move(channel)), stub_(channel_) {}

tlerror::Result<grpc::ByteBuffer> ChannelTransport::Unary(std::string_view method, const grpc::ByteBuffer& request,
                                                          const CallContext& ctx) {
  grpc::ClientContext context;
  // Deadline and metadata must be on the context before the call starts; later changes would not
  // be sent.
  if (ctx.deadline) context.set_deadline(*ctx.deadline);
  for (const auto& [key, value] : ctx.metadata) context.AddMetadata(key, value);

  grpc::ByteBuffer reply;
  std::promise<grpc::Status> done;
  auto finished = done.get_future();
  stub_.UnaryCall(&context, std::string(method), grpc::StubOptions(), &request, &reply,
                  [&done](grpc::Status status) { done.set_value(std::move(status)); });
  // Turns the callback call into a blocking one. The call and its callback use context, request,
  // reply and done by address, so this frame must not be left before the status arrives.
  grpc::Status status = finished.get();
  if (!status.ok()) return std::unexpected(tlerror::Error::FromStatus(status));
  return reply;
}

MetadataTransport::MetadataTransport(std::shared_ptr<Transport> next, MetadataSource source)
    : next_(std::move(next)), source_(std::move(source)) {}

tlerror::Result<grpc::ByteBuffer> MetadataTransport::Unary(std::string_view method, const grpc::ByteBuffer& request,
                                                           const CallContext& ctx) {
  auto added = source_(method);
  // A failed source ends the call here, before the next layer sees it.
  if (!added) return std::unexpected(added.error());
  if (added->empty()) return next_->Unary(method, request, ctx);
  // The caller's context is const, so the additions go into a copy. They follow the caller's own
  // entries, and a key present in both is kept twice.
  CallContext with = ctx;
  with.metadata.insert(with.metadata.end(), added->begin(), added->end());
  return next_->Unary(method, request, with);
}

grpc::ByteBuffer ToByteBuffer(std::string_view bytes) {
  // The slice copies the bytes, so the view need not outlive this call.
  grpc::Slice slice(bytes.data(), bytes.size());
  return grpc::ByteBuffer(&slice, 1);
}

std::string FromByteBuffer(const grpc::ByteBuffer& buffer) {
  std::vector<grpc::Slice> slices;
  std::string out;
  if (!buffer.Dump(&slices).ok()) return out;
  out.reserve(buffer.Length());
  for (const auto& s : slices) out.append(reinterpret_cast<const char*>(s.begin()), s.size());
  return out;
}

}  // namespace client
