/*
 * Sends a request to the client method named after the request's type and prints the reply.
 * runAndPrintInner drives the path: dry-run check, method lookup, call, type check, then either
 * the inline text block, for which expand makes a second call, or PrintProto. It reads dryRun and
 * Output_, which are shared by the whole process, so both must be set before a run starts. A
 * failed step returns its error before anything reaches the writer.
 */
#include "pkg/crud/run.h"

#include <fmt/format.h>

#include "pkg/crud/flags.h"
#include "pkg/format/print.h"

namespace crud {

namespace pb = google::protobuf;
using tlerror::Result;

Result<void> PrintProto(term::TabWriter& writer, const pb::Message& msg) {
  std::string out;
  // The text is built in full before the writer sees it, so a failed conversion leaves no partial
  // output.
  if (auto r = format::PrintProtoAs(out, msg, Output_.value(), 0); !r) return r;
  writer.Write(out);
  return {};
}

Result<bool> HandleDryRun(term::TabWriter& writer, const pb::Message& request) {
  if (!dryRun) return false;
  if (auto r = PrintProto(writer, request); !r) return std::unexpected(r.error());
  return true;
}

Result<std::unique_ptr<pb::Message>> expand(const client::CallContext& ctx, const CommonGatewayClient& client,
                                            std::string_view value, const inlineConfig& options) {
  // DeploymentShapeVersion gives GetDeploymentShapeVersion. options.resourceType must not be null;
  // runAndPrintInner checks that before it calls here.
  const std::string method_name = "Get" + options.resourceType->GetDescriptor()->name();
  const pb::MethodDescriptor* method = client.FindMethod(method_name);
  if (!method) return tlerror::Failf("method {} not found on client", method_name);
  // The request type is known only at run time, from the method's descriptor. The factory gives
  // null for a type that is not linked in.
  const pb::Message* prototype = pb::MessageFactory::generated_factory()->GetPrototype(method->input_type());
  if (!prototype)
    return tlerror::Failf("no message type {} in the program", method->input_type()->full_name());
  std::unique_ptr<pb::Message> request(prototype->New());
  const pb::FieldDescriptor* name = request->GetDescriptor()->FindFieldByName("name");
  // Reflection aborts the process when SetString meets a repeated or non-string field, so the
  // shape of the field is checked first.
  if (!name || name->is_repeated() || name->type() != pb::FieldDescriptor::TYPE_STRING) {
    return tlerror::Failf("field name not found on {}", request->GetDescriptor()->name());
  }
  request->GetReflection()->SetString(request.get(), name, std::string(value));
  auto reply = client.Invoke(*method, *request, ctx);
  if (!reply) return std::unexpected(reply.error());
  if (!options.fieldExtractor) return std::move(*reply);
  auto extracted = options.fieldExtractor(**reply);
  if (!extracted) return std::unexpected(extracted.error().Wrap("field extraction failed"));
  // The fetched reply is freed on return, so the extractor's message must not point into it.
  return std::move(*extracted);
}

Result<std::unique_ptr<pb::Message>> runAndPrintInner(const client::CallContext& ctx,
                                                      const CommonGatewayClient& client,
                                                      const pb::Message& request, term::TabWriter& writer,
                                                      const pb::Descriptor& reply_type,
                                                      const inlineConfig* in) {
  if (dryRun) {
    if (auto r = PrintProto(writer, request); !r) return std::unexpected(r.error());
    // Null marks a dry run; TakeReply turns it into nullopt.
    return nullptr;
  }
  const std::string method_name = client::MethodNameForRequest(request.GetDescriptor()->name());
  const pb::MethodDescriptor* method = client.FindMethod(method_name);
  if (!method) return tlerror::Failf("method {} not found on client", method_name);
  auto reply = client.Invoke(*method, request, ctx);
  if (!reply) return std::unexpected(reply.error());
  std::unique_ptr<pb::Message> msg = std::move(*reply);
  // Descriptors are compared by address, so the reply must use the very descriptor the caller
  // passed, not one with the same name from another pool. Checking before the print keeps a wrong
  // reply off the output.
  if (msg->GetDescriptor() != &reply_type) {
    return tlerror::Failf("unexpected response type: *{}", msg->GetDescriptor()->full_name());
  }

  if (Output_ == "text" && in && !in->fieldName.empty() && in->resourceType) {
    const pb::FieldDescriptor* f = msg->GetDescriptor()->FindFieldByName(in->fieldName);
    if (!f) return tlerror::Failf("field {} not found on response", in->fieldName);
    if (f->is_repeated() || f->type() != pb::FieldDescriptor::TYPE_STRING) {
      return tlerror::Failf("field {} must be a string for expansion", in->fieldName);
    }
    std::string value = msg->GetReflection()->GetString(*msg, f);
    // An empty name refers to nothing, so no second call is made and the reply prints in full,
    // suppressed fields included.
    if (!value.empty()) {
      auto expanded = expand(ctx, client, value, *in);
      if (!expanded) return std::unexpected(expanded.error());
      // The block borrows the raw pointer; expanded must stay alive until PrintTextProto returns.
      format::TextInline text_inline{in->fieldName, expanded->get(), in->suppressedFields};
      std::string out;
      format::PrintTextProto(out, *msg, 0, &text_inline);
      writer.Write(out);
      return msg;
    }
  }
  if (auto r = PrintProto(writer, *msg); !r) return std::unexpected(r.error());
  return msg;
}

}  // namespace crud
