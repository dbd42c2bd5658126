/*
 * Makes unary calls on a named service with the help of protobuf descriptors. A call first
 * resolves its method, by name or from the request's type name; CallInto then checks the request
 * type, serializes, hands the bytes to the transport and decodes the reply. The Invoke forms
 * differ in how they find the method and end in the one that creates the reply message. Service
 * name, transport and descriptor sit in a shared State, so copies of a client use the same one.
 */
#include "control_plane/client/service_client.h"

#include <google/protobuf/message.h>
#include <grpcpp/impl/codegen/proto_utils.h>

namespace client {

namespace pb = google::protobuf;

std::string MethodNameForRequest(std::string_view name) {
  constexpr std::string_view kSuffix = "Request";
  // A name without the suffix passes unchanged: "Deployment" is looked up as a method called
  // "Deployment".
  if (name.size() > 6 && name.ends_with(kSuffix)) name.remove_suffix(kSuffix.size());
  return std::string(name);
}

std::string FullMethodName(const pb::MethodDescriptor& method) {
  return "/" + method.service()->full_name() + "/" + method.name();
}

ServiceClient::ServiceClient(std::string service_full_name, std::shared_ptr<Transport> transport)
    : state_(std::make_shared<State>()) {
  state_->service_name = std::move(service_full_name);
  state_->transport = std::move(transport);
}

const pb::ServiceDescriptor* ServiceClient::service() const {
  // The first lookup builds the service's schema files; commands that make no call
  // never pay for it.
  std::call_once(state_->once, [s = state_.get()] {
    // A null result is kept too, so a failed lookup is not repeated for this State. Concurrent
    // first callers wait in call_once and then read the finished value.
    s->service = pb::DescriptorPool::generated_pool()->FindServiceByName(s->service_name);
  });
  return state_->service;
}

const pb::MethodDescriptor* ServiceClient::FindMethod(std::string_view name) const {
  const auto* svc = service();
  return svc ? svc->FindMethodByName(std::string(name)) : nullptr;
}

const pb::MethodDescriptor* ServiceClient::FindMethodForRequest(const pb::Message& request) const {
  return FindMethod(MethodNameForRequest(request.GetDescriptor()->name()));
}

tlerror::Error ServiceClient::NoMethod(std::string_view name) const {
  return tlerror::Error(fmt::format("method {} not found on client", name));
}

// The reply must be of the method's output type, which Invoke and CallTyped see to before they
// call. After a failed decode it may be partly filled, so both drop it and return the error alone.
tlerror::Result<void> ServiceClient::CallInto(const pb::MethodDescriptor& method, const pb::Message& request,
                                              pb::Message* reply, const CallContext& ctx) const {
  // Types are compared by full name, so a request built from another descriptor pool passes when
  // the names match. A mismatch ends the call before anything is sent.
  if (request.GetDescriptor()->full_name() != method.input_type()->full_name()) {
    return tlerror::Failf("method {} takes {}, not {}", method.name(), method.input_type()->full_name(),
                          request.GetDescriptor()->full_name());
  }
  grpc::ByteBuffer payload;
  // Serialize reports buffer ownership through this flag; payload releases its own data, so the
  // flag is not read.
  bool own = false;
  if (grpc::Status s = grpc::SerializationTraits<pb::Message>::Serialize(request, &payload, &own); !s.ok()) {
    return std::unexpected(tlerror::Error::FromStatus(s));
  }
  auto answer = state_->transport->Unary(FullMethodName(method), payload, ctx);
  if (!answer) return std::unexpected(answer.error());
  // gRPC's own decoder, so a reply of the wrong shape fails as the gRPC client reports it.
  if (grpc::Status s = grpc::SerializationTraits<pb::Message>::Deserialize(&*answer, reply); !s.ok()) {
    return std::unexpected(tlerror::Error::FromStatus(s));
  }
  return {};
}

tlerror::Result<std::unique_ptr<pb::Message>> ServiceClient::Invoke(const pb::MethodDescriptor& method,
                                                                    const pb::Message& request,
                                                                    const CallContext& ctx) const {
  // The factory keeps ownership of the prototype; New makes a separate empty message of that type,
  // which the unique_ptr owns.
  const pb::Message* prototype = pb::MessageFactory::generated_factory()->GetPrototype(method.output_type());
  if (!prototype) return tlerror::Failf("no message type {} in the program", method.output_type()->full_name());
  std::unique_ptr<pb::Message> reply(prototype->New());
  if (auto done = CallInto(method, request, reply.get(), ctx); !done) return std::unexpected(done.error());
  return reply;
}

tlerror::Result<std::unique_ptr<pb::Message>> ServiceClient::Invoke(std::string_view method, const pb::Message& request,
                                                                    const CallContext& ctx) const {
  const auto* m = FindMethod(method);
  if (!m) return std::unexpected(NoMethod(method));
  return Invoke(*m, request, ctx);
}

tlerror::Result<std::unique_ptr<pb::Message>> ServiceClient::InvokeForRequest(const pb::Message& request,
                                                                              const CallContext& ctx) const {
  const auto* m = FindMethodForRequest(request);
  // The error names the derived method, not the request type: for GetDeploymentRequest it says
  // GetDeployment.
  if (!m) return std::unexpected(NoMethod(MethodNameForRequest(request.GetDescriptor()->name())));
  return Invoke(*m, request, ctx);
}

// Each of these factories creates its own State, so clients made from one transport share the
// connection but not the service lookup.
ServiceClient NewGatewayClient(std::shared_ptr<Transport> transport) {
  return ServiceClient(std::string(kGatewayService), std::move(transport));
}
ServiceClient NewAdminGatewayClient(std::shared_ptr<Transport> transport) {
  return ServiceClient(std::string(kAdminGatewayService), std::move(transport));
}
ServiceClient NewOperationsClient(std::shared_ptr<Transport> transport) {
  return ServiceClient(std::string(kOperationsService), std::move(transport));
}

}  // namespace client
