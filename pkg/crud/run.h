#pragma once
// The single-resource runner: sends one request to the client method named after
// it (GetDeploymentRequest calls GetDeployment), prints the reply in the selected
// output format and hands it back. Under --dry-run it prints the request instead
// and sends nothing.
//
//   auto r = crud::RunAndPrint<gateway::User>(ctx, exec.Clients().client, req, exec.writer);
//   if (!r) return std::unexpected(r.error().Wrap("error getting user"));
//   if (!*r) return {};  // dry run: the request was printed, nothing was sent
#include <google/protobuf/message.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control_plane/client/service_client.h"
#include "control_plane/client/transport.h"
#include "control_plane/pkg/tlerror/tlerror.h"
#include "pkg/format/text.h"
#include "pkg/term/tabwriter.h"

namespace crud {

// Any control-plane client whose methods are found by name (Gateway or AdminGateway).
using CommonGatewayClient = client::ServiceClient;

// Turns a fetched message into the message to show inline.
using FieldExtractor = std::function<tlerror::Result<std::unique_ptr<google::protobuf::Message>>(
    const google::protobuf::Message&)>;

struct inlineConfig {
  std::string fieldName;                          // string field of the reply naming another resource
  const google::protobuf::Message* resourceType;  // an empty message of that resource's type
  FieldExtractor fieldExtractor;                  // may be empty
  std::vector<std::string> suppressedFields;      // fields of the reply hidden when the block shows
};

// Prints msg in the selected output format (crud::Output_) at level 0. Only JSON
// can fail; nothing is written then.
tlerror::Result<void> PrintProto(term::TabWriter& writer, const google::protobuf::Message& msg);

// For commands that call a client method directly (deletes, job creation): under
// --dry-run prints the request and gives true, so the command ends without sending.
tlerror::Result<bool> HandleDryRun(term::TabWriter& writer, const google::protobuf::Message& request);

// The untyped body of the runner: the reply (null after a dry run) or an error.
tlerror::Result<std::unique_ptr<google::protobuf::Message>> runAndPrintInner(
    const client::CallContext& ctx, const CommonGatewayClient& client,
    const google::protobuf::Message& request, term::TabWriter& writer,
    const google::protobuf::Descriptor& reply_type, const inlineConfig* inline_options);

// The resource that the inline field names, fetched through its get method.
tlerror::Result<std::unique_ptr<google::protobuf::Message>> expand(const client::CallContext& ctx,
                                                                   const CommonGatewayClient& client,
                                                                   std::string_view value,
                                                                   const inlineConfig& options);

namespace internal {
template <class T>
std::optional<T> TakeReply(std::unique_ptr<google::protobuf::Message> reply) {
  if (!reply) return std::nullopt;
  T out;
  if (auto* typed = dynamic_cast<T*>(reply.get())) {
    out.Swap(typed);
  } else {
    out.ParseFromString(reply->SerializeAsString());
  }
  return out;
}
}  // namespace internal

// The reply, or nullopt after a dry run.
template <class T>
tlerror::Result<std::optional<T>> RunAndPrint(const client::CallContext& ctx,
                                              const CommonGatewayClient& client,
                                              const google::protobuf::Message& request,
                                              term::TabWriter& writer) {
  auto r = runAndPrintInner(ctx, client, request, writer, *T::descriptor(), nullptr);
  if (!r) return std::unexpected(r.error());
  return internal::TakeReply<T>(std::move(*r));
}

// RunAndPrint that, in text form, shows the resource named by the reply's string
// field fieldName in place of that field, and hides suppressedFields.
template <class T>
tlerror::Result<std::optional<T>> RunAndPrintWithInline(const client::CallContext& ctx,
                                                        const CommonGatewayClient& client,
                                                        const google::protobuf::Message& request,
                                                        term::TabWriter& writer, std::string fieldName,
                                                        const google::protobuf::Message& resourceType,
                                                        FieldExtractor extractor,
                                                        std::vector<std::string> suppressedFields) {
  inlineConfig options{std::move(fieldName), &resourceType, std::move(extractor),
                       std::move(suppressedFields)};
  auto r = runAndPrintInner(ctx, client, request, writer, *T::descriptor(), &options);
  if (!r) return std::unexpected(r.error());
  return internal::TakeReply<T>(std::move(*r));
}

}  // namespace crud
