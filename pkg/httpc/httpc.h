#pragma once
// The one HTTP client of the tool, on libcurl. One call, one exchange:
//
//   httpc::Request req{.url = url, .timeout = 2s};
//   auto resp = httpc::Do(req);          // transport failures are errors
//   if (resp && resp->status == 200) use(resp->body);
//
// Any HTTP status is a response, not an error: the caller decides what it accepts.
// Errors read "error fetching <url>: <cause>" (GET) or "error sending <METHOD> to <url>:
// <cause>", where <url> has its query, fragment and user part removed, because signed
// URLs carry their credentials there.
//
// Bodies can stay in memory or stream both ways: `body_sink` receives the response as it
// arrives (downloads into files), `body_source` supplies the request body (uploads).
// Redirects are followed (at most 10), but never from https to plain http.
// Only http and https are spoken. Safe to call from several threads at once.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control_plane/pkg/tlerror/tlerror.h"

namespace httpc {

enum class Method { kGet, kPost, kPut, kPatch, kDelete };

// Header fields in wire order. Lookups ignore the case of names.
using Headers = std::vector<std::pair<std::string, std::string>>;

// Takes the next piece of the response body; an error stops the transfer and becomes
// the cause of the request's error.
using BodySink = std::function<tlerror::Result<void>(std::string_view chunk)>;

struct Response;

// Sees the final response's status and headers once, before the first byte of its body
// (or at the end when there is none); an error stops the transfer.
using HeadSink = std::function<tlerror::Result<void>(const Response& head)>;

// Fills up to `n` bytes of the request body into `buf` and gives how many it wrote,
// 0 at the end of the body; an error stops the transfer.
using BodySource = std::function<tlerror::Result<std::size_t>(char* buf, std::size_t n)>;

struct Request {
  Method method = Method::kGet;
  std::string url{};
  Headers headers{};
  // The body of a POST, PUT or PATCH (a DELETE sends one only when it is not empty),
  // unless `body_source` is set. A header with an empty value is sent empty, except
  // Expect and Content-Type, which are then left out.
  std::string body{};
  // A streamed body; `body_size` is its length, or -1 to send it chunked.
  BodySource body_source{};
  std::int64_t body_size = -1;
  // The whole exchange, connecting included; zero means no limit.
  std::chrono::milliseconds timeout{0};
  // Connecting alone; zero means libcurl's default (300 s).
  std::chrono::milliseconds connect_timeout{0};
  // Fails a transfer that moves less than one byte per second for this long (whole
  // seconds); zero means never. For long downloads that have no overall limit.
  std::chrono::seconds stall_timeout{0};
  bool follow_redirects = true;
  // When set, the response body goes here and Response::body stays empty.
  BodySink body_sink{};
  // When set, told the final status and headers before the body arrives.
  HeadSink head_sink{};
  // Largest body kept in memory; a longer one fails the request. Zero means no limit.
  std::size_t max_body_bytes = 0;
};

struct Response {
  int status = 0;
  std::string reason;  // the status line's text ("Not Found"), empty over HTTP/2
  Headers headers;     // of the final response only
  std::string body;
  std::string url;  // the address that answered, after redirects

  // The first header of that name, case ignored.
  std::optional<std::string> Header(std::string_view name) const;
  // "404 Not Found", or just "404" when the server sent no reason.
  std::string StatusText() const;
};

tlerror::Result<Response> Do(const Request& req);

// Shorthands for the common exchanges with in-memory bodies.
tlerror::Result<Response> Get(std::string url, Headers headers = {}, std::chrono::milliseconds timeout = {});
tlerror::Result<Response> Post(std::string url, std::string body, Headers headers = {},
                               std::chrono::milliseconds timeout = {});
tlerror::Result<Response> Put(std::string url, std::string body, Headers headers = {},
                              std::chrono::milliseconds timeout = {});

// The URL as error texts may show it: without query, fragment, user and password.
std::string RedactUrl(std::string_view url);

// Escapes a value for a query component: letters, digits and "-_.~" stay, a blank
// becomes "+", everything else %XX.
std::string QueryEscape(std::string_view s);

// The URL's host (lower-cased, no brackets around IPv6), or nullopt when the URL does
// not parse.
std::optional<std::string> UrlHost(std::string_view url);

// True when the URL is https, or http to a loopback host (localhost, 127.0.0.0/8, ::1).
bool IsSecureOrLoopback(std::string_view url);

}  // namespace httpc
