/*
 * Builds HTTP requests for a session service, sends them through a pluggable transport and decodes
 * the JSON replies into records. A call on Client runs a New...Request builder, which fills a path
 * template and resolves it against Server, then Send applies the request editors and hands the
 * result to HttpClient. ClientWithResponses wraps the same calls and passes each raw reply to a
 * Parse... function that picks a decoder by content type and status. Failures travel as
 * tlerror::Result values, so a failed build reaches the caller without any network traffic.
 * Clients should come from NewClient, which sets up what the later steps rely on.
 */
#include "generated/steward_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <nlohmann/json.hpp>

#include "pkg/httpc/httpc.h"

namespace generated {
namespace {

using nlohmann::json;

// Compares ASCII header names without regard to case. The size test must come first, because
// std::equal is given no end for b and would read past it if b were shorter.
bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: std::tolower has undefined behaviour for a negative char, which
           // bytes from 0x80 up can be where char is signed.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Returns the first match in list order, so with duplicate headers the later ones are not seen.
// Asking for "content-type" finds "Content-Type".
std::optional<std::string> FindHeader(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (EqualFold(k, name)) return v;
  }
  return std::nullopt;
}

// ---- JSON fields ----

tlerror::Result<json> Parse(std::string_view text) {
  // With exceptions off, nlohmann reports a syntax error by returning a discarded value, which the
  // next line turns into a normal failure. Empty text also ends up there, so an empty body is an
  // error and not a null.
  json j = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return tlerror::Fail("invalid JSON");
  return j;
}

// Must run before fields are looked up. On a non-object, json::find simply returns end(), so an
// array or number would otherwise pass as a record with all its fields missing. For a list the
// message reads "cannot decode array into Session".
tlerror::Result<void> ExpectObject(const json& j, std::string_view record) {
  if (!j.is_object()) return tlerror::Failf("cannot decode {} into {}", j.type_name(), record);
  return {};
}

// A string field: absent or null leaves it empty.
tlerror::Result<std::optional<std::string>> OptString(const json& j, const char* key) {
  auto it = j.find(key);
  // This is a success holding an empty optional, not a failure. Callers therefore test the Result
  // first and the optional inside it second. A present "" stays distinct from an absent field
  // here.
  if (it == j.end() || it->is_null()) return std::nullopt;
  // A wrong type is refused and not converted: {"name": 5} gives "field name: cannot decode number
  // into a string".
  if (!it->is_string())
    return tlerror::Failf("field {}: cannot decode {} into a string", key, it->type_name());
  return it->get<std::string>();
}

// For fields where absence has no meaning of its own: missing, null and "" all come out as "". A
// caller that must tell them apart needs OptString.
tlerror::Result<std::string> String(const json& j, const char* key) {
  auto v = OptString(j, key);
  if (!v) return std::unexpected(v.error());
  return v->value_or("");
}

// Reads every field before checking any, then reports one error. The optional fields are checked
// first, so if both name and status_code have the wrong type, the message is about name.
tlerror::Result<Session> SessionFrom(const json& j) {
  if (auto r = ExpectObject(j, "Session"); !r) return std::unexpected(r.error());
  Session s;
  auto access = OptString(j, "access");
  auto name = OptString(j, "name");
  auto status = String(j, "status_code");
  auto details = OptString(j, "status_details");
  auto visibility = OptString(j, "visibility");
  // The loop can hold only results of one type. status is a Result of a plain string, so it has
  // its own check below, and every check must come before the dereferences that follow.
  for (const auto* r : {&access, &name, &details, &visibility}) {
    if (!*r) return std::unexpected(r->error());
  }
  if (!status) return std::unexpected(status.error());
  s.access = *access;
  s.name = *name;
  s.status_code = *status;
  s.status_details = *details;
  s.visibility = *visibility;
  return s;
}

// Works like SessionFrom but for list entries, which also carry an id. A missing id is accepted
// and becomes "", so callers can't take a non-empty id for granted.
tlerror::Result<SessionSummary> SummaryFrom(const json& j) {
  if (auto r = ExpectObject(j, "SessionSummary"); !r) return std::unexpected(r.error());
  SessionSummary s;
  auto access = OptString(j, "access");
  auto id = String(j, "id");
  auto name = OptString(j, "name");
  auto status = String(j, "status_code");
  auto visibility = OptString(j, "visibility");
  for (const auto* r : {&access, &name, &visibility}) {
    if (!*r) return std::unexpected(r->error());
  }
  if (!id) return std::unexpected(id.error());
  if (!status) return std::unexpected(status.error());
  s.access = *access;
  s.id = *id;
  s.name = *name;
  s.status_code = *status;
  s.visibility = *visibility;
  return s;
}

// Shared decoder for replies that carry a single status string. T must be default-constructible
// and have a member called status that can be set by a designated initializer. A JSON null yields
// a default T, and a missing status yields "".
template <typename T>
tlerror::Result<T> StatusRecord(std::string_view text) {
  auto j = Parse(text);
  if (!j) return std::unexpected(j.error());
  if (j->is_null()) return T{};
  if (auto r = ExpectObject(*j, "status reply"); !r) return std::unexpected(r.error());
  auto status = String(*j, "status");
  if (!status) return std::unexpected(status.error());
  return T{.status = *status};
}

// ---- URLs ----

bool KeepInPathSegment(unsigned char c) {
  // Characters outside this set get percent-encoded by StyleSimplePathParam. '/', '?', '#' and '%'
  // are left out on purpose of keeping a value inside its own segment: unescaped, they would split
  // the path, start a query or fragment, or read as an escape.
  if (std::isalnum(c)) return true;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '$':
    case '&':
    case '+':
    case ':':
    case '=':
    case '@':
      return true;
    default:
      return false;
  }
}

// Lets a unique_ptr own the curl URL handle, so that the early error returns in
// ResolveOperationUrl release it too.
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Replaces each "%s" in tmpl with the next escaped parameter, strictly by position; the names
// serve error messages only. With {"a b", "x/y"}, "/v1/scopes/%s/accounts/%s/sessions" becomes
// "/v1/scopes/a%20b/accounts/x%2Fy/sessions". Placeholders beyond the parameters are copied as
// they stand, and surplus parameters are ignored.
tlerror::Result<std::string> OperationPath(std::string_view tmpl,
                                           std::vector<std::pair<const char*, std::string_view>> params) {
  std::string path;
  std::size_t i = 0;
  for (std::size_t pos = 0; pos < tmpl.size(); ++pos) {
    // At the last character compare sees just one character, which can't equal "%s", so no bounds
    // check is needed. Only tmpl is scanned, so a "%s" inside a value is not expanded.
    if (tmpl.compare(pos, 2, "%s") == 0 && i < params.size()) {
      auto seg = StyleSimplePathParam(params[i].first, params[i].second);
      if (!seg) return std::unexpected(seg.error());
      path += *seg;
      ++i;
      // Skips the '%'; the loop's own increment then skips the 's'.
      ++pos;
    } else {
      path += tmpl[pos];
    }
  }
  return path;
}

// Common path of all the request builders. The parameters are views, which is enough because they
// are consumed before this returns; the finished URL owns its text.
tlerror::Result<HttpRequest> Build(std::string method, std::string_view server, std::string_view tmpl,
                                   std::vector<std::pair<const char*, std::string_view>> params,
                                   std::string_view query = {}) {
  auto path = OperationPath(tmpl, std::move(params));
  if (!path) return std::unexpected(path.error());
  // The query is added after the placeholders are filled and is not escaped here, so the caller
  // must pass it already encoded and without the leading '?'.
  if (!query.empty()) *path += fmt::format("?{}", query);
  auto url = ResolveOperationUrl(server, *path);
  if (!url) return std::unexpected(url.error());
  HttpRequest req;
  req.method = std::move(method);
  req.url = std::move(*url);
  return req;
}

// Takes a Result so that a builder call can be nested directly in the argument list; a failed
// build passes through with its error intact.
tlerror::Result<HttpRequest> WithBody(tlerror::Result<HttpRequest> req, std::string_view content_type,
                                      std::string body) {
  if (!req) return req;
  req->body = std::move(body);
  req->SetHeader("Content-Type", std::string(content_type));
  return req;
}

// The templates below are filled by position, so parameter lists must be given in the order scope,
// account, session. Each starts with '/' because ResolveOperationUrl puts a "." in front of it.
constexpr std::string_view kForm = "application/x-www-form-urlencoded";
constexpr std::string_view kSessions = "/v1/scopes/%s/accounts/%s/sessions";
constexpr std::string_view kSession = "/v1/scopes/%s/accounts/%s/sessions/%s";

// ---- Replies ----

template <typename R>
tlerror::Result<R> ParseReply(HttpResponse rsp,
                              const std::function<tlerror::Result<void>(R&, std::string_view)>& ok) {
  R out;
  // The body is copied before rsp is moved from on the next line; swapping the two would leave
  // Body without the text.
  out.Body = rsp.body;
  out.HTTPResponse = std::move(rsp);
  std::string type = out.HTTPResponse->Header("Content-Type").value_or("");
  // Any type containing "json" counts, such as "application/problem+json", but the match is
  // case-sensitive. Other replies, including those with no Content-Type, are returned undecoded
  // with Body and HTTPResponse filled in, and that is a success.
  if (type.find("json") == std::string::npos) return out;
  // Only 200 and 422 are decoded. A JSON reply with another status, say 500, is also returned as a
  // success, so callers must look at HTTPResponse->status. If decoding fails, the whole call fails
  // and the raw reply is not handed back.
  if (out.HTTPResponse->status == 200) {
    if (auto r = ok(out, out.Body); !r) return std::unexpected(r.error());
  } else if (out.HTTPResponse->status == 422) {
    auto v = DecodeHTTPValidationError(out.Body);
    if (!v) return std::unexpected(v.error());
    out.JSON422 = std::move(*v);
  }
  return out;
}

// Adapts a decoder that returns a record into the callback ParseReply expects, storing the record
// in JSON200. The lambda captures decode by reference, which holds because ParseReply calls it
// before returning and does not keep it.
template <typename R, typename Decode>
tlerror::Result<R> ParseWith(HttpResponse rsp, Decode decode) {
  return ParseReply<R>(std::move(rsp), [&](R& out, std::string_view body) -> tlerror::Result<void> {
    auto v = decode(body);
    if (!v) return std::unexpected(v.error());
    out.JSON200 = std::move(*v);
    return {};
  });
}

}  // namespace

// ---- HTTP exchange ----

void HttpRequest::SetHeader(std::string_view name, std::string value) {
  // Removes every header of that name, whatever its case, so one value remains. The new entry goes
  // to the end of the list, even when it replaces an earlier one.
  std::erase_if(headers, [&](const auto& kv) { return EqualFold(kv.first, name); });
  headers.emplace_back(std::string(name), std::move(value));
}

std::optional<std::string> HttpRequest::Header(std::string_view name) const {
  return FindHeader(headers, name);
}
std::optional<std::string> HttpResponse::Header(std::string_view name) const {
  return FindHeader(headers, name);
}

// ---- Records ----

tlerror::Result<Session> DecodeSession(std::string_view text) {
  auto j = Parse(text);
  if (!j) return std::unexpected(j.error());
  // A bare null is caught here and gives an empty Session; SessionFrom would refuse it as a
  // non-object.
  if (j->is_null()) return Session{};
  return SessionFrom(*j);
}

// A null document and a missing or null "sessions" all give an empty list, so the caller can't
// tell them from a real empty list. One bad entry fails the whole decode; no partial list is
// returned.
tlerror::Result<ListSessionsResponse> DecodeListSessionsResponse(std::string_view text) {
  auto j = Parse(text);
  if (!j) return std::unexpected(j.error());
  ListSessionsResponse out;
  if (j->is_null()) return out;
  if (auto r = ExpectObject(*j, "ListSessionsResponse"); !r) return std::unexpected(r.error());
  auto it = j->find("sessions");
  if (it == j->end() || it->is_null()) return out;
  if (!it->is_array())
    return tlerror::Failf("field sessions: cannot decode {} into an array", it->type_name());
  for (const json& e : *it) {
    // A null entry is refused here, unlike a null document, because SummaryFrom insists on an
    // object. The wrap adds which field the entry came from.
    auto s = SummaryFrom(e);
    if (!s) return std::unexpected(s.error().Wrap("field sessions"));
    out.sessions.push_back(std::move(*s));
  }
  return out;
}

// session falls back to "" when the reply lacks it, so a successful decode does not prove that an
// identifier was sent. name stays unset in that case.
tlerror::Result<CreateSessionResponse> DecodeCreateSessionResponse(std::string_view text) {
  auto j = Parse(text);
  if (!j) return std::unexpected(j.error());
  if (j->is_null()) return CreateSessionResponse{};
  if (auto r = ExpectObject(*j, "CreateSessionResponse"); !r) return std::unexpected(r.error());
  auto name = OptString(*j, "name");
  if (!name) return std::unexpected(name.error());
  auto session = String(*j, "session");
  if (!session) return std::unexpected(session.error());
  return CreateSessionResponse{.name = *name, .session = *session};
}

// Decodes the body of a 422 reply. Entries are strict about type but lenient about absence: a
// missing msg or type becomes "", and a missing or null loc leaves an empty list.
tlerror::Result<HTTPValidationError> DecodeHTTPValidationError(std::string_view text) {
  auto j = Parse(text);
  if (!j) return std::unexpected(j.error());
  HTTPValidationError out;
  if (j->is_null()) return out;
  if (auto r = ExpectObject(*j, "HTTPValidationError"); !r) return std::unexpected(r.error());
  auto it = j->find("detail");
  if (it == j->end() || it->is_null()) return out;
  if (!it->is_array()) return tlerror::Failf("field detail: cannot decode {} into an array", it->type_name());
  // Marks detail as present before any entry is read, so "detail": [] gives an empty list while a
  // missing or null detail leaves it unset.
  out.detail.emplace();
  for (const json& e : *it) {
    if (auto r = ExpectObject(e, "ValidationError"); !r) return std::unexpected(r.error());
    ValidationError v;
    auto msg = String(e, "msg");
    auto type = String(e, "type");
    if (!msg) return std::unexpected(msg.error());
    if (!type) return std::unexpected(type.error());
    v.msg = *msg;
    v.type = *type;
    if (auto loc = e.find("loc"); loc != e.end() && !loc->is_null()) {
      if (!loc->is_array()) return tlerror::Fail("field loc: cannot decode into an array");
      for (const json& item : *loc) {
        ValidationError_Loc_Item li;
        // Location items can be of different types, so each is passed on as JSON text and its type
        // isn't checked here. A string item body is handed over with its quotes, as "body"; a
        // mismatch shows up later, in the As... accessors.
        li.UnmarshalJSON(item.dump());
        v.loc.push_back(std::move(li));
      }
    }
    out.detail->push_back(std::move(v));
  }
  return out;
}

// Parses the stored text again on each call and succeeds only for a JSON string. An item with
// nothing stored fails as invalid JSON, so a caller that doesn't know the type can try this and
// then AsValidationErrorLoc1.
tlerror::Result<std::string> ValidationError_Loc_Item::AsValidationErrorLoc0() const {
  auto j = Parse(union_);
  if (!j) return std::unexpected(j.error());
  if (!j->is_string()) return tlerror::Failf("cannot decode {} into a string", j->type_name());
  return j->get<std::string>();
}

tlerror::Result<std::int64_t> ValidationError_Loc_Item::AsValidationErrorLoc1() const {
  auto j = Parse(union_);
  if (!j) return std::unexpected(j.error());
  // Tests for an integer as written: 3 is accepted, while 3.0 is parsed as a float and refused.
  if (!j->is_number_integer()) return tlerror::Failf("cannot decode {} into an integer", j->type_name());
  return j->get<std::int64_t>();
}

void ValidationError_Loc_Item::FromValidationErrorLoc0(std::string_view v) {
  // Going through json adds the quotes and escapes that keep union_ parseable as JSON; storing the
  // bare text would make AsValidationErrorLoc0 fail.
  union_ = json(std::string(v)).dump();
}
void ValidationError_Loc_Item::FromValidationErrorLoc1(std::int64_t v) { union_ = json(v).dump(); }

// Applies a JSON merge patch to the stored value. Object members are combined and a null member
// removes its key, but a patch that isn't an object replaces the whole value. union_ is written
// last, so a parse failure on either side leaves it as it was.
tlerror::Result<void> ValidationError_Loc_Item::Merge(const std::string& patch) {
  // An item with nothing stored is treated as an empty object, since empty text would not parse.
  auto base = Parse(union_.empty() ? "{}" : union_);
  if (!base) return std::unexpected(base.error());
  auto p = Parse(patch);
  if (!p) return std::unexpected(p.error());
  base->merge_patch(*p);
  union_ = base->dump();
  return {};
}

// A string patch is not an object, so the merge ends up replacing the stored value. It differs
// from FromValidationErrorLoc0 in that it fails if the stored text is not valid JSON.
tlerror::Result<void> ValidationError_Loc_Item::MergeValidationErrorLoc0(std::string_view v) {
  return Merge(json(std::string(v)).dump());
}
tlerror::Result<void> ValidationError_Loc_Item::MergeValidationErrorLoc1(std::int64_t v) {
  return Merge(json(v).dump());
}

// An unset item is written as null, because an empty string would not be a JSON value.
std::string ValidationError_Loc_Item::MarshalJSON() const { return union_.empty() ? "null" : union_; }

// ---- Support routines ----

tlerror::Result<std::string> StyleSimplePathParam(std::string_view param_name, std::string_view value) {
  // A dot segment would be folded away when the path is resolved, sending the
  // request to another resource.
  if (value == "." || value == "..")
    return tlerror::Failf("invalid {} {:?}: \".\" and \"..\" are not allowed", param_name,
                          std::string(value));
  std::string out;
  // Works on bytes, so a multi-byte UTF-8 character becomes several escapes: é turns into %C3%A9.
  // The unsigned type keeps bytes from 0x80 up positive, which the two-digit hex format depends
  // on. An empty value gives an empty segment.
  for (unsigned char c : value) {
    if (KeepInPathSegment(c)) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// Produces a form body with its keys in sorted order, so the output doesn't depend on the order in
// which callers add fields. The stable sort keeps repeated keys in their given order. Fields
// visibility=x and name=a become "name=a&visibility=x".
std::string EncodeForm(const std::vector<std::pair<std::string, std::string>>& fields) {
  auto sorted = fields;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [k, v] : sorted) {
    // Testing out works as a first-pair check even for an empty key and value, since each pair
    // adds at least a '='.
    if (!out.empty()) out += '&';
    out += httpc::QueryEscape(k);
    out += '=';
    out += httpc::QueryEscape(v);
  }
  return out;
}

tlerror::Result<std::string> ResolveOperationUrl(std::string_view server, std::string_view path) {
  static std::once_flag once;
  // The call_once guard keeps threads that build their first requests at the same time from each
  // running the global setup.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return tlerror::Fail("out of memory");
  std::string base(server);
  // With no flags set, curl does not guess a scheme, so a server given without one is refused
  // here.
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0); rc != CURLUE_OK)
    return tlerror::Failf("parse {:?}: {}", base, curl_url_strerror(rc));
  // The leading dot makes the path relative, as in "./health". Without it, "/health" would resolve
  // from the host root and lose any path prefix in the server address.
  std::string ref = fmt::format(".{}", path);
  // Setting the URL on a handle that already holds one resolves the new text against it, so the
  // base must be set first.
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, ref.c_str(), 0); rc != CURLUE_OK)
    return tlerror::Failf("parse {:?}: {}", ref, curl_url_strerror(rc));
  char* out = nullptr;
  if (CURLUcode rc = curl_url_get(u.get(), CURLUPART_URL, &out, 0); rc != CURLUE_OK)
    return tlerror::Failf("parse {:?}: {}", base, curl_url_strerror(rc));
  // The string belongs to curl and must go back through curl_free, so it is copied before being
  // released.
  std::string s(out);
  curl_free(out);
  return s;
}

// ---- Request builders ----

tlerror::Result<HttpRequest> NewHealthCheckHealthGetRequest(std::string_view server) {
  return Build("GET", server, "/health", {});
}

tlerror::Result<HttpRequest> NewListSessionsV1ScopesScopeAccountsAccountSessionsGetRequest(
    std::string_view server, std::string_view scope, std::string_view account) {
  return Build("GET", server, kSessions, {{"scope", scope}, {"account", account}});
}

// Takes the body ready-encoded; content_type must describe it, since neither is checked against
// the other. The form variant below encodes its fields and then comes through here.
tlerror::Result<HttpRequest> NewCreateSessionV1ScopesScopeAccountsAccountSessionsPostRequestWithBody(
    std::string_view server, std::string_view scope, std::string_view account, std::string_view content_type,
    std::string body) {
  return WithBody(Build("POST", server, kSessions, {{"scope", scope}, {"account", account}}), content_type,
                  std::move(body));
}

tlerror::Result<HttpRequest> NewCreateSessionV1ScopesScopeAccountsAccountSessionsPostRequestWithFormdataBody(
    std::string_view server, std::string_view scope, std::string_view account,
    const CreateSessionV1ScopesScopeAccountsAccountSessionsPostFormdataRequestBody& body) {
  // instruction is sent even when empty, as "instruction=".
  return NewCreateSessionV1ScopesScopeAccountsAccountSessionsPostRequestWithBody(
      server, scope, account, kForm, EncodeForm({{"instruction", body.instruction}}));
}

tlerror::Result<HttpRequest> NewGetSessionV1ScopesScopeAccountsAccountSessionsSessionGetRequest(
    std::string_view server, std::string_view scope, std::string_view account, std::string_view session) {
  return Build("GET", server, kSession, {{"scope", scope}, {"account", account}, {"session", session}});
}

// Shares its URL with the get, update and delete requests; the method alone tells the server which
// operation is meant.
tlerror::Result<HttpRequest> NewPatchSessionV1ScopesScopeAccountsAccountSessionsSessionPatchRequestWithBody(
    std::string_view server, std::string_view scope, std::string_view account, std::string_view session,
    std::string_view content_type, std::string body) {
  return WithBody(
      Build("PATCH", server, kSession, {{"scope", scope}, {"account", account}, {"session", session}}),
      content_type, std::move(body));
}

tlerror::Result<HttpRequest>
NewPatchSessionV1ScopesScopeAccountsAccountSessionsSessionPatchRequestWithFormdataBody(
    std::string_view server, std::string_view scope, std::string_view account, std::string_view session,
    const PatchSessionV1ScopesScopeAccountsAccountSessionsSessionPatchFormdataRequestBody& body) {
  std::vector<std::pair<std::string, std::string>> fields;
  // An unset field is left out of the form, while one set to "" is sent as "name=". With neither
  // set, the body is empty but the form content type is still attached.
  if (body.name) fields.emplace_back("name", *body.name);
  if (body.visibility) fields.emplace_back("visibility", *body.visibility);
  return NewPatchSessionV1ScopesScopeAccountsAccountSessionsSessionPatchRequestWithBody(
      server, scope, account, session, kForm, EncodeForm(fields));
}

// Posts to one existing session, whereas the create request posts to the account's session
// collection.
tlerror::Result<HttpRequest> NewUpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostRequestWithBody(
    std::string_view server, std::string_view scope, std::string_view account, std::string_view session,
    std::string_view content_type, std::string body) {
  return WithBody(
      Build("POST", server, kSession, {{"scope", scope}, {"account", account}, {"session", session}}),
      content_type, std::move(body));
}

tlerror::Result<HttpRequest>
NewUpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostRequestWithFormdataBody(
    std::string_view server, std::string_view scope, std::string_view account, std::string_view session,
    const UpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostFormdataRequestBody& body) {
  return NewUpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostRequestWithBody(
      server, scope, account, session, kForm, EncodeForm({{"instruction", body.instruction}}));
}

tlerror::Result<HttpRequest> NewCancelSessionV1ScopesScopeAccountsAccountSessionsSessionCancelPostRequest(
    std::string_view server, std::string_view scope, std::string_view account, std::string_view session) {
  return Build("POST", server, "/v1/scopes/%s/accounts/%s/sessions/%s/cancel",
               {{"scope", scope}, {"account", account}, {"session", session}});
}

tlerror::Result<HttpRequest> NewDeleteSessionV1ScopesScopeAccountsAccountSessionsSessionDeleteRequest(
    std::string_view server, std::string_view scope, std::string_view account, std::string_view session) {
  return Build("DELETE", server, kSession, {{"scope", scope}, {"account", account}, {"session", session}});
}

// params may be null, which means no query at all.
tlerror::Result<HttpRequest> NewGetSessionEventsV1ScopesScopeAccountsAccountSessionsSessionEventsGetRequest(
    std::string_view server, std::string_view scope, std::string_view account, std::string_view session,
    const GetSessionEventsV1ScopesScopeAccountsAccountSessionsSessionEventsGetParams* params) {
  std::string query;
  // Checks for presence and not for value, so an offset of 0 is still sent, as "offset=0".
  if (params && params->offset) query = fmt::format("offset={}", *params->offset);
  return Build("GET", server, "/v1/scopes/%s/accounts/%s/sessions/%s/events",
               {{"scope", scope}, {"account", account}, {"session", session}}, query);
}

// ---- Raw client ----

tlerror::Result<HttpResponse> Client::Send(tlerror::Result<HttpRequest> req, const Editors& editors,
                                           const BodyStream* stream) {
  if (!req) return std::unexpected(req.error());
  for (const Editors* list : {static_cast<const Editors*>(&RequestEditors), &editors}) {
    for (const auto& edit : *list) {
      if (auto r = edit(*req); !r) return std::unexpected(r.error());
    }
  }
  // HttpClient must be set by now; NewClient sees to that. A null stream means the caller gave no
  // body stream.
  return HttpClient(*req, stream);
}

tlerror::Result<HttpResponse> Client::CancelSessionV1ScopesScopeAccountsAccountSessionsSessionCancelPost(
    std::string_view scope, std::string_view account, std::string_view session, const Editors& editors) {
  return Send(NewCancelSessionV1ScopesScopeAccountsAccountSessionsSessionCancelPostRequest(Server, scope,
                                                                                           account, session),
              editors);
}

tlerror::Result<HttpResponse> Client::CreateSessionV1ScopesScopeAccountsAccountSessionsPostWithBody(
    std::string_view scope, std::string_view account, std::string_view content_type, std::string body,
    const Editors& editors) {
  return Send(NewCreateSessionV1ScopesScopeAccountsAccountSessionsPostRequestWithBody(
                  Server, scope, account, content_type, std::move(body)),
              editors);
}

tlerror::Result<HttpResponse> Client::CreateSessionV1ScopesScopeAccountsAccountSessionsPostWithFormdataBody(
    std::string_view scope, std::string_view account,
    const CreateSessionV1ScopesScopeAccountsAccountSessionsPostFormdataRequestBody& body,
    const Editors& editors) {
  return Send(NewCreateSessionV1ScopesScopeAccountsAccountSessionsPostRequestWithFormdataBody(Server, scope,
                                                                                              account, body),
              editors);
}

tlerror::Result<HttpResponse> Client::DeleteSessionV1ScopesScopeAccountsAccountSessionsSessionDelete(
    std::string_view scope, std::string_view account, std::string_view session, const Editors& editors) {
  return Send(NewDeleteSessionV1ScopesScopeAccountsAccountSessionsSessionDeleteRequest(Server, scope, account,
                                                                                       session),
              editors);
}

// The one call here that hands a stream on to the transport. It has no typed counterpart in
// ClientWithResponses, so callers work with the raw reply.
tlerror::Result<HttpResponse> Client::GetSessionEventsV1ScopesScopeAccountsAccountSessionsSessionEventsGet(
    std::string_view scope, std::string_view account, std::string_view session,
    const GetSessionEventsV1ScopesScopeAccountsAccountSessionsSessionEventsGetParams* params,
    const BodyStream* stream, const Editors& editors) {
  return Send(NewGetSessionEventsV1ScopesScopeAccountsAccountSessionsSessionEventsGetRequest(
                  Server, scope, account, session, params),
              editors, stream);
}

tlerror::Result<HttpResponse> Client::GetSessionV1ScopesScopeAccountsAccountSessionsSessionGet(
    std::string_view scope, std::string_view account, std::string_view session, const Editors& editors) {
  return Send(
      NewGetSessionV1ScopesScopeAccountsAccountSessionsSessionGetRequest(Server, scope, account, session),
      editors);
}

tlerror::Result<HttpResponse> Client::HealthCheckHealthGet(const Editors& editors) {
  return Send(NewHealthCheckHealthGetRequest(Server), editors);
}

tlerror::Result<HttpResponse> Client::ListSessionsV1ScopesScopeAccountsAccountSessionsGet(
    std::string_view scope, std::string_view account, const Editors& editors) {
  return Send(NewListSessionsV1ScopesScopeAccountsAccountSessionsGetRequest(Server, scope, account), editors);
}

tlerror::Result<HttpResponse> Client::PatchSessionV1ScopesScopeAccountsAccountSessionsSessionPatchWithBody(
    std::string_view scope, std::string_view account, std::string_view session, std::string_view content_type,
    std::string body, const Editors& editors) {
  return Send(NewPatchSessionV1ScopesScopeAccountsAccountSessionsSessionPatchRequestWithBody(
                  Server, scope, account, session, content_type, std::move(body)),
              editors);
}

tlerror::Result<HttpResponse>
Client::PatchSessionV1ScopesScopeAccountsAccountSessionsSessionPatchWithFormdataBody(
    std::string_view scope, std::string_view account, std::string_view session,
    const PatchSessionV1ScopesScopeAccountsAccountSessionsSessionPatchFormdataRequestBody& body,
    const Editors& editors) {
  return Send(NewPatchSessionV1ScopesScopeAccountsAccountSessionsSessionPatchRequestWithFormdataBody(
                  Server, scope, account, session, body),
              editors);
}

tlerror::Result<HttpResponse> Client::UpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostWithBody(
    std::string_view scope, std::string_view account, std::string_view session, std::string_view content_type,
    std::string body, const Editors& editors) {
  return Send(NewUpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostRequestWithBody(
                  Server, scope, account, session, content_type, std::move(body)),
              editors);
}

tlerror::Result<HttpResponse>
Client::UpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostWithFormdataBody(
    std::string_view scope, std::string_view account, std::string_view session,
    const UpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostFormdataRequestBody& body,
    const Editors& editors) {
  return Send(NewUpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostRequestWithFormdataBody(
                  Server, scope, account, session, body),
              editors);
}

// The doer is copied into the client and not moved, so one option can configure several clients.
// An empty doer has no lasting effect, because NewClient then fills in the default.
ClientOption WithHTTPClient(HttpRequestDoer doer) {
  return [doer = std::move(doer)](Client& c) -> tlerror::Result<void> {
    c.HttpClient = doer;
    return {};
  };
}

// Editors are appended, so they run in the order their options were passed to NewClient.
ClientOption WithRequestEditorFn(RequestEditorFn editor) {
  return [editor = std::move(editor)](Client& c) -> tlerror::Result<void> {
    c.RequestEditors.push_back(editor);
    return {};
  };
}

// Applies the options in order and stops at the first failure, in which case the half-configured
// client is destroyed. The address is not parsed here; a malformed one shows up when the first
// request is built.
tlerror::Result<std::unique_ptr<Client>> NewClient(std::string server,
                                                   const std::vector<ClientOption>& options) {
  auto c = std::make_unique<Client>();
  c->Server = std::move(server);
  for (const auto& opt : options) {
    if (auto r = opt(*c); !r) return std::unexpected(r.error());
  }
  // Runs after the options so that a Server changed by one of them also gets its slash, which
  // ResolveOperationUrl needs to keep the last path segment.
  if (!c->Server.ends_with('/')) c->Server += '/';
  // Filling this in last avoids creating a default transport when an option has supplied one.
  if (!c->HttpClient) c->HttpClient = NewDefaultDoer();
  return c;
}

// Ownership of the inner client moves into the wrapper, so its options and editors apply to the
// typed calls as well.
tlerror::Result<std::unique_ptr<ClientWithResponses>> NewClientWithResponses(
    std::string server, const std::vector<ClientOption>& options) {
  auto c = NewClient(std::move(server), options);
  if (!c) return std::unexpected(c.error());
  return std::make_unique<ClientWithResponses>(std::move(*c));
}

// ---- Typed replies ----

tlerror::Result<ListSessionsV1ScopesScopeAccountsAccountSessionsGetResponse>
ParseListSessionsV1ScopesScopeAccountsAccountSessionsGetResponse(HttpResponse rsp) {
  return ParseWith<ListSessionsV1ScopesScopeAccountsAccountSessionsGetResponse>(std::move(rsp),
                                                                                DecodeListSessionsResponse);
}

tlerror::Result<CreateSessionV1ScopesScopeAccountsAccountSessionsPostResponse>
ParseCreateSessionV1ScopesScopeAccountsAccountSessionsPostResponse(HttpResponse rsp) {
  return ParseWith<CreateSessionV1ScopesScopeAccountsAccountSessionsPostResponse>(
      std::move(rsp), DecodeCreateSessionResponse);
}

tlerror::Result<GetSessionV1ScopesScopeAccountsAccountSessionsSessionGetResponse>
ParseGetSessionV1ScopesScopeAccountsAccountSessionsSessionGetResponse(HttpResponse rsp) {
  return ParseWith<GetSessionV1ScopesScopeAccountsAccountSessionsSessionGetResponse>(std::move(rsp),
                                                                                     DecodeSession);
}

// A 200 reply here carries just a status string, so StatusRecord fills the record, as it does for
// cancel and delete.
tlerror::Result<UpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostResponse>
ParseUpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostResponse(HttpResponse rsp) {
  return ParseWith<UpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostResponse>(
      std::move(rsp), StatusRecord<UpdateSessionResponse>);
}

tlerror::Result<CancelSessionV1ScopesScopeAccountsAccountSessionsSessionCancelPostResponse>
ParseCancelSessionV1ScopesScopeAccountsAccountSessionsSessionCancelPostResponse(HttpResponse rsp) {
  return ParseWith<CancelSessionV1ScopesScopeAccountsAccountSessionsSessionCancelPostResponse>(
      std::move(rsp), StatusRecord<CancelSessionResponse>);
}

tlerror::Result<DeleteSessionV1ScopesScopeAccountsAccountSessionsSessionDeleteResponse>
ParseDeleteSessionV1ScopesScopeAccountsAccountSessionsSessionDeleteResponse(HttpResponse rsp) {
  return ParseWith<DeleteSessionV1ScopesScopeAccountsAccountSessionsSessionDeleteResponse>(
      std::move(rsp), StatusRecord<DeleteSessionResponse>);
}

namespace {
// Links a raw call to its parser. If the exchange failed there is no reply to parse, so the error
// goes straight back. R is deduced from the parser, which ties each method's return type to the
// parser it names.
template <typename R>
tlerror::Result<R> Typed(tlerror::Result<HttpResponse> rsp, tlerror::Result<R> (*parse)(HttpResponse)) {
  if (!rsp) return std::unexpected(rsp.error());
  return parse(std::move(*rsp));
}
}  // namespace

// A success means that a reply arrived and could be read, not that the server accepted the
// request. For a 404, JSON200 is not filled in, so check it before use; the same goes for the
// other typed calls below.
tlerror::Result<ListSessionsV1ScopesScopeAccountsAccountSessionsGetResponse>
ClientWithResponses::ListSessionsV1ScopesScopeAccountsAccountSessionsGetWithResponse(std::string_view scope,
                                                                                     std::string_view account,
                                                                                     const Editors& editors) {
  return Typed(ClientInterface_->ListSessionsV1ScopesScopeAccountsAccountSessionsGet(scope, account, editors),
               ParseListSessionsV1ScopesScopeAccountsAccountSessionsGetResponse);
}

// Validation errors from the server arrive in JSON422 of a successful Result, not as an error.
tlerror::Result<CreateSessionV1ScopesScopeAccountsAccountSessionsPostResponse>
ClientWithResponses::CreateSessionV1ScopesScopeAccountsAccountSessionsPostWithFormdataBodyWithResponse(
    std::string_view scope, std::string_view account,
    const CreateSessionV1ScopesScopeAccountsAccountSessionsPostFormdataRequestBody& body,
    const Editors& editors) {
  return Typed(ClientInterface_->CreateSessionV1ScopesScopeAccountsAccountSessionsPostWithFormdataBody(
                   scope, account, body, editors),
               ParseCreateSessionV1ScopesScopeAccountsAccountSessionsPostResponse);
}

tlerror::Result<GetSessionV1ScopesScopeAccountsAccountSessionsSessionGetResponse>
ClientWithResponses::GetSessionV1ScopesScopeAccountsAccountSessionsSessionGetWithResponse(
    std::string_view scope, std::string_view account, std::string_view session, const Editors& editors) {
  return Typed(ClientInterface_->GetSessionV1ScopesScopeAccountsAccountSessionsSessionGet(scope, account,
                                                                                          session, editors),
               ParseGetSessionV1ScopesScopeAccountsAccountSessionsSessionGetResponse);
}

tlerror::Result<UpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostResponse>
ClientWithResponses::UpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostWithFormdataBodyWithResponse(
    std::string_view scope, std::string_view account, std::string_view session,
    const UpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostFormdataRequestBody& body,
    const Editors& editors) {
  return Typed(ClientInterface_->UpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostWithFormdataBody(
                   scope, account, session, body, editors),
               ParseUpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostResponse);
}

tlerror::Result<CancelSessionV1ScopesScopeAccountsAccountSessionsSessionCancelPostResponse>
ClientWithResponses::CancelSessionV1ScopesScopeAccountsAccountSessionsSessionCancelPostWithResponse(
    std::string_view scope, std::string_view account, std::string_view session, const Editors& editors) {
  return Typed(ClientInterface_->CancelSessionV1ScopesScopeAccountsAccountSessionsSessionCancelPost(
                   scope, account, session, editors),
               ParseCancelSessionV1ScopesScopeAccountsAccountSessionsSessionCancelPostResponse);
}

// The outcome is in JSON200 when the server answers 200 with JSON. A reply without a body, such as
// a 204, comes back as a success with nothing decoded.
tlerror::Result<DeleteSessionV1ScopesScopeAccountsAccountSessionsSessionDeleteResponse>
ClientWithResponses::DeleteSessionV1ScopesScopeAccountsAccountSessionsSessionDeleteWithResponse(
    std::string_view scope, std::string_view account, std::string_view session, const Editors& editors) {
  return Typed(ClientInterface_->DeleteSessionV1ScopesScopeAccountsAccountSessionsSessionDelete(
                   scope, account, session, editors),
               ParseDeleteSessionV1ScopesScopeAccountsAccountSessionsSessionDeleteResponse);
}

}  // namespace generated
