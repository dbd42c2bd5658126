// The default sender of the agent-session client. It needs what the shared HTTP client
// does not offer: DELETE and PATCH, and the status of a streamed reply before its
// first byte (the event stream is read as it arrives, an error reply is not).
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "generated/steward_client.h"
#include "pkg/httpc/httpc.h"

namespace generated {
namespace {

bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::optional<std::string> Find(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (EqualFold(k, name)) return v;
  }
  return std::nullopt;
}

struct Exchange {
  CURL* curl = nullptr;
  const HttpRequest* req = nullptr;
  const BodyStream* stream = nullptr;
  HttpResponse resp;
  bool head_sent = false;
  std::size_t sent = 0;
  std::optional<tlerror::Error> callback_error;
};

tlerror::Result<void> SendHead(Exchange* ex);

size_t OnHeader(char* data, size_t size, size_t nmemb, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t n = size * nmemb;
  std::string_view line(data, n);
  if (line == "\r\n" || line == "\n") {
    // The end of a head: the final one, unless it is interim or a redirect followed.
    long status = 0;
    curl_easy_getinfo(ex->curl, CURLINFO_RESPONSE_CODE, &status);
    bool followed = status / 100 == 3 && Find(ex->resp.headers, "Location");
    if (status / 100 != 1 && !followed) {
      if (auto r = SendHead(ex); !r) {
        ex->callback_error = r.error();
        return 0;
      }
    }
    return n;
  }
  if (line.starts_with("HTTP/")) {
    // A new response begins (a redirect, a 100 Continue): forget the last one.
    ex->resp.headers.clear();
    return n;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    ex->resp.headers.emplace_back(std::string(Trim(line.substr(0, colon))),
                                  std::string(Trim(line.substr(colon + 1))));
  }
  return n;
}

tlerror::Result<void> SendHead(Exchange* ex) {
  if (ex->head_sent) return {};
  ex->head_sent = true;
  long status = 0;
  curl_easy_getinfo(ex->curl, CURLINFO_RESPONSE_CODE, &status);
  ex->resp.status = static_cast<int>(status);
  if (ex->stream && ex->stream->head) return ex->stream->head(ex->resp);
  return {};
}

size_t OnBody(char* data, size_t size, size_t nmemb, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t n = size * nmemb;
  if (auto r = SendHead(ex); !r) {
    ex->callback_error = r.error();
    return 0;
  }
  if (ex->stream) {
    if (ex->stream->chunk) {
      if (auto r = ex->stream->chunk(std::string_view(data, n)); !r) {
        ex->callback_error = r.error();
        return 0;
      }
    }
    return n;
  }
  ex->resp.body.append(data, n);
  return n;
}

size_t OnRead(char* buf, size_t size, size_t nmemb, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const std::string& body = *ex->req->body;
  size_t n = std::min(size * nmemb, body.size() - ex->sent);
  std::copy_n(body.data() + ex->sent, n, buf);
  ex->sent += n;
  return n;
}

int OnSeek(void* user, curl_off_t offset, int origin) {
  auto* ex = static_cast<Exchange*>(user);
  if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > ex->req->body->size())
    return CURL_SEEKFUNC_CANTSEEK;
  ex->sent = static_cast<size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

tlerror::Result<HttpResponse> Send(const DoerOptions& opts, const HttpRequest& req,
                                   const BodyStream* stream) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  const std::string context = fmt::format("{} {}", req.method, httpc::RedactUrl(req.url));
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(tlerror::Error("out of memory").Wrap(context));
  CURL* c = curl.get();
  Exchange ex;
  ex.curl = c;
  ex.req = &req;
  ex.stream = stream;
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect never takes an https exchange, and its bearer token, onto plain http.
  bool https = req.url.size() >= 8 && EqualFold(std::string_view(req.url).substr(0, 8), "https://");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opts.connect_timeout.count()));
  if (!stream && opts.timeout.count() > 0)
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(opts.timeout.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);

  Headers headers = req.headers;
  if (req.body) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
    curl_easy_setopt(c, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(c, CURLOPT_READDATA, &ex);
    curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, OnSeek);
    curl_easy_setopt(c, CURLOPT_SEEKDATA, &ex);
    // libcurl would add a form content type of its own to a POST without one.
    if (!Find(headers, "Content-Type")) headers.emplace_back("Content-Type", "");
    headers.emplace_back("Expect", "");
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  if (req.method != "GET" && req.method != "POST")
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  if (req.method == "POST" && !req.body) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    headers.emplace_back("Content-Type", "");
  }

  std::unique_ptr<curl_slist, SlistDeleter> list;
  for (const auto& [k, v] : headers) {
    // "Name:" removes a header libcurl would add; "Name;" sends one with an empty value.
    bool remove = v.empty() && (EqualFold(k, "Expect") || EqualFold(k, "Content-Type"));
    std::string line = v.empty() ? k + (remove ? ":" : ";") : k + ": " + v;
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (!next) return std::unexpected(tlerror::Error("out of memory").Wrap(context));
    list.release();
    list.reset(next);
  }
  if (list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());

  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    if (ex.callback_error) return std::unexpected(*ex.callback_error);
    std::string cause = errbuf[0] != '\0' ? std::string(Trim(errbuf)) : curl_easy_strerror(rc);
    return std::unexpected(tlerror::Error(cause).Wrap(context));
  }
  // A reply without a body still shows its head to the stream.
  if (auto r = SendHead(&ex); !r) return std::unexpected(r.error());
  return std::move(ex.resp);
}

}  // namespace

HttpRequestDoer NewDefaultDoer(DoerOptions options) {
  return [options](const HttpRequest& req, const BodyStream* stream) { return Send(options, req, stream); };
}

}  // namespace generated
