// The default sender of the agent-session client, on the tool's one HTTP client.
#include <strings.h>

#include <optional>

#include "generated/steward_client.h"
#include "pkg/httpc/httpc.h"

namespace generated {
namespace {

std::optional<httpc::Method> MethodOf(std::string_view m) {
  if (m == "GET") return httpc::Method::kGet;
  if (m == "POST") return httpc::Method::kPost;
  if (m == "PUT") return httpc::Method::kPut;
  if (m == "PATCH") return httpc::Method::kPatch;
  if (m == "DELETE") return httpc::Method::kDelete;
  return std::nullopt;
}

bool HasContentType(const Headers& headers) {
  for (const auto& [k, v] : headers) {
    if (k.size() == 12 && strncasecmp(k.c_str(), "Content-Type", 12) == 0) return true;
  }
  return false;
}

tlerror::Result<HttpResponse> Send(const DoerOptions& opts, const HttpRequest& req, const BodyStream* stream) {
  auto method = MethodOf(req.method);
  if (!method) return tlerror::Failf("unsupported HTTP method {}", req.method);
  httpc::Request r{.method = *method, .url = req.url, .headers = req.headers};
  if (req.body) r.body = *req.body;
  // libcurl would label a body-carrying request as a form unless told otherwise.
  if ((req.body || *method == httpc::Method::kPost) && !HasContentType(r.headers))
    r.headers.emplace_back("Content-Type", "");
  r.connect_timeout = opts.connect_timeout;
  // A streamed reply (the event stream) stays open as long as the session runs.
  if (!stream) r.timeout = opts.timeout;

  // The stream's own errors are the exchange's error as they stand.
  std::optional<tlerror::Error> stream_error;
  if (stream) {
    r.head_sink = [&](const httpc::Response& head) -> tlerror::Result<void> {
      if (!stream->head) return {};
      HttpResponse h{.status = head.status, .headers = head.headers};
      auto ok = stream->head(h);
      if (!ok) stream_error = ok.error();
      return ok;
    };
    r.body_sink = [&](std::string_view chunk) -> tlerror::Result<void> {
      if (!stream->chunk) return {};
      auto ok = stream->chunk(chunk);
      if (!ok) stream_error = ok.error();
      return ok;
    };
  }
  auto resp = httpc::Do(r);
  if (stream_error) return std::unexpected(*stream_error);
  if (!resp) return std::unexpected(resp.error());
  return HttpResponse{.status = resp->status, .headers = std::move(resp->headers), .body = std::move(resp->body)};
}

}  // namespace

HttpRequestDoer NewDefaultDoer(DoerOptions options) {
  return [options](const HttpRequest& req, const BodyStream* stream) { return Send(options, req, stream); };
}

}  // namespace generated
