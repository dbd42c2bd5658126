#pragma once
// An in-process control plane for runner tests: answers each method with a handler
// and records every request it was sent.
#include <google/protobuf/message.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control_plane/client/service_client.h"
#include "control_plane/client/transport.h"

namespace crud_testing {

struct Call {
  std::string method;   // "/gateway.Gateway/GetUser"
  std::string request;  // serialized bytes
};

class FakeTransport : public client::Transport {
 public:
  // A handler gets the serialized request and gives the serialized reply or an error.
  using Handler = std::function<tlerror::Result<std::string>(const std::string& request)>;

  void On(const std::string& method, Handler h) { handlers_[method] = std::move(h); }
  // Answers the method with this reply every time.
  void Reply(const std::string& method, const google::protobuf::Message& reply) {
    std::string bytes = reply.SerializeAsString();
    On(method, [bytes](const std::string&) -> tlerror::Result<std::string> { return bytes; });
  }
  void Fail(const std::string& method, int code, const std::string& message) {
    On(method, [code, message](const std::string&) -> tlerror::Result<std::string> {
      return std::unexpected(tlerror::Error::FromRpc(code, message));
    });
  }

  tlerror::Result<grpc::ByteBuffer> Unary(std::string_view method, const grpc::ByteBuffer& request,
                                          const client::CallContext&) override {
    std::string bytes = client::FromByteBuffer(request);
    Handler h;
    {
      std::lock_guard lock(mu_);
      calls_.push_back({std::string(method), bytes});
      auto it = handlers_.find(std::string(method.substr(method.rfind('/') + 1)));
      if (it == handlers_.end()) return std::unexpected(tlerror::Error::FromRpc(12, "unimplemented"));
      h = it->second;
    }
    auto reply = h(bytes);
    if (!reply) return std::unexpected(reply.error());
    return client::ToByteBuffer(*reply);
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  // The requests sent to one method (bare name), decoded.
  template <class Req>
  std::vector<Req> RequestsTo(const std::string& method) const {
    std::vector<Req> out;
    for (const auto& c : calls()) {
      if (c.method.substr(c.method.rfind('/') + 1) == method) {
        Req r;
        r.ParseFromString(c.request);
        out.push_back(r);
      }
    }
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, Handler> handlers_;
  std::vector<Call> calls_;
};

}  // namespace crud_testing
