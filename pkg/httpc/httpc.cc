/*
 * Runs each HTTP exchange on a fresh libcurl handle. Do translates the Request into options, gives
 * the callbacks a pointer to one Exchange on its stack, and returns the Response they filled.
 * OnHeader collects heads and decides which one is final, SeeHead reports that one, and OnBody
 * passes the body on to the sink or into memory. A callback cannot return an error through
 * libcurl, so it stores it in the Exchange and aborts the transfer, and Do prefers that stored
 * error to libcurl's own. The URL helpers parse with libcurl too.
 */
#include "pkg/httpc/httpc.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>

namespace httpc {
namespace {

// A long, because curl_easy_setopt is variadic and reads this option's argument as a long.
constexpr long kMaxRedirects = 10;

// Concurrent first callers wait here until the single initialization is done.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Sizes are compared first, so std::equal cannot run past the end of b. The casts matter because
// tolower is undefined for negative char values.
bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The result is a view into the argument and lives only as long as its characters do. Line ends
// are stripped at the back only, where header lines carry them.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Lets Do leave a header alone when the caller has already supplied it.
bool HasHeader(const Headers& h, std::string_view name) {
  return std::any_of(h.begin(), h.end(), [&](const auto& kv) { return EqualFold(kv.first, name); });
}

// What one exchange shares with libcurl's callbacks.
struct Exchange {
  CURL* curl = nullptr;
  // Borrowed from Do's caller, which keeps it alive until Do returns.
  const Request* req = nullptr;
  Response resp;
  bool head_seen = false;
  std::size_t sent = 0;  // offset into req->body
  // Set just before a callback returns its abort value.
  std::optional<tlerror::Error> callback_error;
};

// Tells the head sink about the final response, once.
tlerror::Result<void> SeeHead(Exchange* ex) {
  // OnHeader, OnBody and Do all come through here and the first one wins. The flag is set before
  // the sink runs, so a sink that fails is not called again.
  if (ex->head_seen) return {};
  ex->head_seen = true;
  // libcurl writes a long through this pointer, so an int here would be overrun where long is
  // wider.
  long status = 0;
  curl_easy_getinfo(ex->curl, CURLINFO_RESPONSE_CODE, &status);
  ex->resp.status = static_cast<int>(status);
  if (ex->req->head_sink) return ex->req->head_sink(ex->resp);
  return {};
}

// Returning fewer bytes than were delivered makes libcurl abort the transfer, which is how a
// sink's error or the size limit stops it.
size_t OnBody(char* data, size_t size, size_t nmemb, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t n = size * nmemb;
  std::string_view chunk(data, n);
  if (auto r = SeeHead(ex); !r) {
    ex->callback_error = r.error();
    return 0;
  }
  if (ex->req->body_sink) {
    if (auto r = ex->req->body_sink(chunk); !r) {
      ex->callback_error = r.error();
      return 0;
    }
    return n;
  }
  std::size_t limit = ex->req->max_body_bytes;
  // Checked before appending, so the stored body never exceeds the limit. With a limit of 10 and 8
  // bytes held, a chunk of 2 fits and a chunk of 3 fails. Bodies that go to a sink have returned
  // above and are not limited.
  if (limit != 0 && ex->resp.body.size() + n > limit) {
    ex->callback_error = tlerror::Error(fmt::format("response body larger than {} bytes", limit));
    return 0;
  }
  ex->resp.body.append(chunk);
  return n;
}

// libcurl calls this once per complete header line, status line and closing blank line included,
// for every response of a redirect chain. The data is not null-terminated, hence the view with an
// explicit length.
size_t OnHeader(char* data, size_t size, size_t nmemb, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t n = size * nmemb;
  std::string_view line(data, n);
  if (line == "\r\n" || line == "\n") {
    // The end of a head: the final one unless it is interim or a redirect to follow.
    long status = 0;
    curl_easy_getinfo(ex->curl, CURLINFO_RESPONSE_CODE, &status);
    // The headers of this head are already collected, so Location can be looked up. A 302 with
    // Location is passed over when redirects are followed; a 304 without one counts as final.
    bool followed = ex->req->follow_redirects && status / 100 == 3 && ex->resp.Header("Location");
    if (status / 100 != 1 && !followed) {
      if (auto r = SeeHead(ex); !r) {
        ex->callback_error = r.error();
        return 0;
      }
    }
    return n;
  }
  if (line.starts_with("HTTP/")) {
    // A new response begins (after a redirect or a 100 Continue): forget the last one.
    ex->resp.headers.clear();
    ex->resp.reason.clear();
    // "HTTP/1.1 404 Not Found" becomes "404 Not Found" after the first cut and "Not Found" after
    // the second. "HTTP/2 200" has no second blank, so the reason stays empty.
    std::string_view rest = Trim(line);
    auto sp = rest.find(' ');
    if (sp != std::string_view::npos) {
      rest.remove_prefix(sp + 1);  // the code
      sp = rest.find(' ');
      ex->resp.reason = sp == std::string_view::npos ? "" : std::string(Trim(rest.substr(sp + 1)));
    }
    return n;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    // Splits at the first colon, so "X: 1:2" gives "X" and "1:2". Repeated names are all kept in
    // order.
    ex->resp.headers.emplace_back(std::string(Trim(line.substr(0, colon))),
                                  std::string(Trim(line.substr(colon + 1))));
  }
  return n;
}

size_t OnRead(char* buf, size_t size, size_t nmemb, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t room = size * nmemb;
  if (ex->req->body_source) {
    auto r = ex->req->body_source(buf, room);
    if (!r) {
      ex->callback_error = r.error();
      return CURL_READFUNC_ABORT;
    }
    // Caps the count at the buffer size, whatever the source reports. Zero tells libcurl that the
    // body has ended.
    return std::min(*r, room);
  }
  const std::string& body = ex->req->body;
  // A 10-byte body read into 4-byte buffers goes out as 4, 4, 2 and then 0, which ends it. `sent`
  // never passes body.size(), because OnSeek refuses larger offsets, so the subtraction cannot
  // wrap.
  size_t n = std::min(room, body.size() - ex->sent);
  std::memcpy(buf, body.data() + ex->sent, n);
  ex->sent += n;
  return n;
}

// Lets libcurl send an in-memory body again (redirects that keep the method).
int OnSeek(void* user, curl_off_t offset, int origin) {
  auto* ex = static_cast<Exchange*>(user);
  // A streamed source cannot be rewound. The negative test must precede the cast, which would turn
  // -1 into a huge offset. An offset equal to the size is valid, and the next read then reports
  // the end.
  if (ex->req->body_source || origin != SEEK_SET || offset < 0 ||
      static_cast<size_t>(offset) > ex->req->body.size())
    return CURL_SEEKFUNC_CANTSEEK;
  ex->sent = static_cast<size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

// The final return is reached only by a value outside the enumerators.
std::string ErrorContext(const Request& req) {
  switch (req.method) {
    case Method::kGet:
      return fmt::format("error fetching {}", RedactUrl(req.url));
    case Method::kPost:
      return fmt::format("error sending POST to {}", RedactUrl(req.url));
    case Method::kPut:
      return fmt::format("error sending PUT to {}", RedactUrl(req.url));
    case Method::kPatch:
      return fmt::format("error sending PATCH to {}", RedactUrl(req.url));
    case Method::kDelete:
      return fmt::format("error sending DELETE to {}", RedactUrl(req.url));
  }
  return "error";
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Gives null when allocation or parsing fails. The copy supplies the terminating null that a
// string_view may lack. With flags 0, a URL without a scheme, such as "host/path", is refused.
std::unique_ptr<CURLU, UrlDeleter> ParseUrl(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return nullptr;
  std::string s(url);
  if (curl_url_set(u.get(), CURLUPART_URL, s.c_str(), 0) != CURLUE_OK) return nullptr;
  return u;
}

// libcurl allocates the part, so it is copied and then released with curl_free. A part the URL
// does not have gives nullopt.
std::optional<std::string> GetPart(CURLU* u, CURLUPart part) {
  char* out = nullptr;
  if (curl_url_get(u, part, &out, 0) != CURLUE_OK || out == nullptr) return std::nullopt;
  std::string s(out);
  curl_free(out);
  return s;
}

}  // namespace

std::optional<std::string> Response::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (EqualFold(k, name)) return v;
  }
  return std::nullopt;
}

std::string Response::StatusText() const {
  return reason.empty() ? std::to_string(status) : fmt::format("{} {}", status, reason);
}

tlerror::Result<Response> Do(const Request& req) {
  GlobalInit();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(tlerror::Error("out of memory").Wrap(ErrorContext(req)));
  CURL* c = curl.get();

  Exchange ex;
  ex.curl = c;
  ex.req = &req;
  // Starts out empty, so that after a failure an empty buffer means libcurl left no detailed
  // message.
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  // Keeps libcurl from using signals for timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect may not take an https exchange onto plain http.
  bool https = req.url.size() >= 8 && EqualFold(std::string_view(req.url).substr(0, 8), "https://");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, req.follow_redirects ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  if (req.timeout.count() > 0)
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
  if (req.connect_timeout.count() > 0)
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connect_timeout.count()));
  if (req.stall_timeout.count() > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(req.stall_timeout.count()));
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);

  Headers headers = req.headers;
  // POST, PUT and PATCH take the body path even when the body is empty, and so announce a length
  // of 0.
  bool has_body = req.method == Method::kPost || req.method == Method::kPut || req.method == Method::kPatch ||
                  (req.method == Method::kDelete && (req.body_source || !req.body.empty()));
  // CUSTOMREQUEST replaces only the verb. How the transfer runs is chosen below: PATCH is sent
  // like a POST, and a DELETE without a body like a GET.
  if (req.method == Method::kPatch) curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "PATCH");
  if (req.method == Method::kDelete) curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "DELETE");
  if (has_body) {
    std::int64_t size = req.body_source ? req.body_size : static_cast<std::int64_t>(req.body.size());
    curl_easy_setopt(c, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(c, CURLOPT_READDATA, &ex);
    curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, OnSeek);
    curl_easy_setopt(c, CURLOPT_SEEKDATA, &ex);
    if (req.method != Method::kPut) {
      // No POSTFIELDS are set, so libcurl pulls the body through OnRead.
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      if (size >= 0) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
      } else if (!HasHeader(headers, "Transfer-Encoding")) {
        // A POST of unknown length needs this header to be sent in chunks; a caller's own
        // Transfer-Encoding is kept.
        headers.emplace_back("Transfer-Encoding", "chunked");
      }
    } else {
      curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
      // A size of -1 means unknown here, and libcurl then arranges the chunking of an upload
      // itself.
      curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    }
    // Waiting for "100 Continue" only costs a round trip (or a second with servers that
    // never send it).
    if (!HasHeader(headers, "Expect")) headers.emplace_back("Expect", "");
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }

  // libcurl keeps the pointer without copying the list, so the list must live until the transfer
  // has finished.
  std::unique_ptr<curl_slist, SlistDeleter> list;
  for (const auto& [k, v] : headers) {
    // "Name;" sends a header with an empty value; "Name:" removes one libcurl would add.
    bool remove = v.empty() && (EqualFold(k, "Expect") || EqualFold(k, "Content-Type"));
    // An empty "X-A" becomes "X-A;", an empty "Expect" becomes "Expect:", and "A" with "b" becomes
    // "A: b". Without "Content-Type:" libcurl would label a POST body as form data.
    std::string line = v.empty() ? (remove ? k + ":" : k + ";") : k + ": " + v;
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (!next) return std::unexpected(tlerror::Error("out of memory").Wrap(ErrorContext(req)));
    // Appending to a non-empty list returns the same head pointer, so ownership is released first;
    // reset alone would free the list it had just stored. A failed append leaves the old list with
    // its owner.
    list.release();
    list.reset(next);
  }
  if (list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());

  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    // Comes first because libcurl knows only that a callback aborted, not why.
    if (ex.callback_error) return std::unexpected(ex.callback_error->Wrap(ErrorContext(req)));
    std::string cause = errbuf[0] != '\0' ? std::string(Trim(errbuf)) : curl_easy_strerror(rc);
    return std::unexpected(tlerror::Error(cause).Wrap(ErrorContext(req)));
  }
  // A reply without a body still shows its head.
  if (auto r = SeeHead(&ex); !r) return std::unexpected(r.error().Wrap(ErrorContext(req)));
  char* effective = nullptr;
  // The string belongs to the handle, so it is copied into the response before the handle is freed
  // on return.
  curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
  ex.resp.url = effective ? effective : req.url;
  // The explicit move is needed because a member of a local is not moved implicitly; the whole
  // body would be copied.
  return std::move(ex.resp);
}

// Fields not named here keep Request's defaults, so redirects are followed and the size in memory
// is not limited.
tlerror::Result<Response> Get(std::string url, Headers headers, std::chrono::milliseconds timeout) {
  return Do(Request{
      .method = Method::kGet, .url = std::move(url), .headers = std::move(headers), .timeout = timeout});
}

tlerror::Result<Response> Post(std::string url, std::string body, Headers headers,
                               std::chrono::milliseconds timeout) {
  return Do(Request{.method = Method::kPost,
                    .url = std::move(url),
                    .headers = std::move(headers),
                    .body = std::move(body),
                    .timeout = timeout});
}

tlerror::Result<Response> Put(std::string url, std::string body, Headers headers,
                              std::chrono::milliseconds timeout) {
  return Do(Request{.method = Method::kPut,
                    .url = std::move(url),
                    .headers = std::move(headers),
                    .body = std::move(body),
                    .timeout = timeout});
}

// Setting a part to null removes it, and libcurl then rebuilds the URL from the rest. In the
// fallback an absent mark gives npos, the largest value, so min picks the earlier mark present:
// "a?b#c" gives "a", and text with neither stays whole.
std::string RedactUrl(std::string_view url) {
  GlobalInit();
  if (auto u = ParseUrl(url)) {
    curl_url_set(u.get(), CURLUPART_QUERY, nullptr, 0);
    curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);
    curl_url_set(u.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0);
    if (auto s = GetPart(u.get(), CURLUPART_URL)) return *s;
  }
  // Not a URL libcurl reads: still never show what follows a "?" or "#".
  return std::string(url.substr(0, std::min(url.find('?'), url.find('#'))));
}

std::string QueryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // Unsigned bytes keep both table indexes within 0 to 15. "/" is 0x2F, which gives 2 and 15, so
  // "a b/c" becomes "a+b%2Fc".
  for (unsigned char ch : s) {
    if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out.push_back(static_cast<char>(ch));
    } else if (ch == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[ch >> 4]);
      out.push_back(kHex[ch & 15]);
    }
  }
  return out;
}

std::optional<std::string> UrlHost(std::string_view url) {
  GlobalInit();
  auto u = ParseUrl(url);
  if (!u) return std::nullopt;
  auto host = GetPart(u.get(), CURLUPART_HOST);
  if (!host) return std::nullopt;
  std::string h = *host;
  // "[::1]" becomes "::1", the form inet_pton accepts.
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  std::transform(h.begin(), h.end(), h.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return h;
}

// Judges the text of the URL alone and resolves no names, so a host name other than "localhost"
// fails over http even if it points to this machine. An unreadable URL or another scheme gives
// false.
bool IsSecureOrLoopback(std::string_view url) {
  GlobalInit();
  auto u = ParseUrl(url);
  if (!u) return false;
  auto scheme = GetPart(u.get(), CURLUPART_SCHEME);
  if (!scheme) return false;
  if (EqualFold(*scheme, "https")) return true;
  if (!EqualFold(*scheme, "http")) return false;
  auto host = UrlHost(url);
  if (!host) return false;
  if (*host == "localhost") return true;
  in_addr v4{};
  // ntohl puts the first octet on top: 0x7F000001 shifted right by 24 is 127.
  if (inet_pton(AF_INET, host->c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host->c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    // A mapped address holds its IPv4 part in bytes 12 to 15, so byte 12 is the first octet.
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

}  // namespace httpc
