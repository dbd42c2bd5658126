#pragma once
// Calls any method of a schema service by name. The methods, their request and reply
// types come from the descriptors compiled into the program, so a new method or a
// new service needs no code here. Replies are the generated message types.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "control_plane/client/transport.h"
#include "control_plane/pkg/tlerror/tlerror.h"

namespace client {

inline constexpr std::string_view kGatewayService = "gateway.Gateway";
inline constexpr std::string_view kAdminGatewayService = "admingateway.AdminGateway";
inline constexpr std::string_view kOperationsService = "google.longrunning.Operations";

// The method a generic caller reaches with a request message of this name: the name
// less a final "Request" ("GetDeploymentRequest" gives "GetDeployment").
std::string MethodNameForRequest(std::string_view request_message_name);

// "/gateway.Gateway/GetDeployment".
std::string FullMethodName(const google::protobuf::MethodDescriptor& method);

class ServiceClient {
 public:
  ServiceClient(std::string service_full_name, std::shared_ptr<Transport> transport);

  const std::string& service_name() const { return state_->service_name; }

  // The service's descriptor, looked up on first use; null when the program lacks it.
  const google::protobuf::ServiceDescriptor* service() const;

  // Exact, case-sensitive; null when the service has no such method.
  const google::protobuf::MethodDescriptor* FindMethod(std::string_view name) const;
  // By the request-name rule; null when no method is so named.
  const google::protobuf::MethodDescriptor* FindMethodForRequest(const google::protobuf::Message& request) const;

  // The reply, a message of the method's reply type, only when the call succeeded.
  tlerror::Result<std::unique_ptr<google::protobuf::Message>> Invoke(const google::protobuf::MethodDescriptor& method,
                                                                     const google::protobuf::Message& request,
                                                                     const CallContext& ctx = {}) const;
  tlerror::Result<std::unique_ptr<google::protobuf::Message>> Invoke(std::string_view method,
                                                                     const google::protobuf::Message& request,
                                                                     const CallContext& ctx = {}) const;
  tlerror::Result<std::unique_ptr<google::protobuf::Message>> InvokeForRequest(const google::protobuf::Message& request,
                                                                               const CallContext& ctx = {}) const;

  // Typed forms: the method named after the request, or the named method.
  template <class Resp>
  tlerror::Result<Resp> Call(const google::protobuf::Message& request, const CallContext& ctx = {}) const {
    const auto* method = FindMethodForRequest(request);
    if (!method) return std::unexpected(NoMethod(MethodNameForRequest(request.GetDescriptor()->name())));
    return CallTyped<Resp>(*method, request, ctx);
  }
  template <class Resp>
  tlerror::Result<Resp> Call(std::string_view method_name, const google::protobuf::Message& request,
                             const CallContext& ctx = {}) const {
    const auto* method = FindMethod(method_name);
    if (!method) return std::unexpected(NoMethod(method_name));
    return CallTyped<Resp>(*method, request, ctx);
  }

  // The raw call below the client, shared by all forms.
  tlerror::Result<void> CallInto(const google::protobuf::MethodDescriptor& method,
                                 const google::protobuf::Message& request, google::protobuf::Message* reply,
                                 const CallContext& ctx) const;

 private:
  struct State {
    std::string service_name;
    std::shared_ptr<Transport> transport;
    std::once_flag once;
    const google::protobuf::ServiceDescriptor* service = nullptr;
  };

  tlerror::Error NoMethod(std::string_view name) const;

  template <class Resp>
  tlerror::Result<Resp> CallTyped(const google::protobuf::MethodDescriptor& method,
                                  const google::protobuf::Message& request, const CallContext& ctx) const {
    if (method.output_type() != Resp::descriptor()) {
      return tlerror::Failf("method {} returns {}, not {}", method.name(), method.output_type()->full_name(),
                            Resp::descriptor()->full_name());
    }
    Resp reply;
    if (auto done = CallInto(method, request, &reply, ctx); !done) return std::unexpected(done.error());
    return reply;
  }

  // Shared so that copies of a client look the service up once.
  std::shared_ptr<State> state_;
};

// The three clients of the control-plane connection; all use the same transport.
ServiceClient NewGatewayClient(std::shared_ptr<Transport> transport);
ServiceClient NewAdminGatewayClient(std::shared_ptr<Transport> transport);
ServiceClient NewOperationsClient(std::shared_ptr<Transport> transport);

}  // namespace client
