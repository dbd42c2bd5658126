#pragma once
// Client of the Steward agent-session service: one raw method per operation and body
// form, a request builder per raw method, and a typed wrapper whose methods read the
// reply and decode the JSON records.
//
//   auto c = generated::NewClientWithResponses("https://steward.example/", {});
//   auto r = c->ListSessionsV1ScopesScopeAccountsAccountSessionsGetWithResponse("optimize", "acct");
//   if (r && r->StatusCode() == 200 && r->JSON200) use(r->JSON200->sessions);
//
// Path parameters travel escaped inside one path segment each; "." and ".." are
// refused, so no parameter can move a request to another path. Any HTTP status is a
// reply; only transport, URL and decode failures are errors.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control_plane/pkg/tlerror/tlerror.h"

namespace generated {

// ---- HTTP exchange ----

// Header fields in wire order; lookups ignore the case of names.
using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // "GET", "POST", "PATCH", "DELETE"
  std::string url;
  Headers headers;
  std::optional<std::string> body;  // absent: no body at all

  // Sets a header, replacing every field of that name.
  void SetHeader(std::string_view name, std::string value);
  std::optional<std::string> Header(std::string_view name) const;
};

struct HttpResponse {
  int status = 0;
  Headers headers;
  // The whole body, unless the caller took it as a stream.
  std::string body;

  std::optional<std::string> Header(std::string_view name) const;
};

// Takes the body as it arrives. `head` runs once, before the first piece, with the
// status and headers; `chunk` gets the pieces. An error from either stops the
// transfer and becomes the error of the exchange.
struct BodyStream {
  std::function<tlerror::Result<void>(const HttpResponse& head)> head;
  std::function<tlerror::Result<void>(std::string_view chunk)> chunk;
};

// Sends one request. With a stream, the response's body stays empty.
using HttpRequestDoer =
    std::function<tlerror::Result<HttpResponse>(const HttpRequest&, const BodyStream* stream)>;

// The default sender, on libcurl. Every exchange has `connect_timeout` to connect; one
// whose body is kept in memory must end within `timeout`; a streamed body has no overall
// limit, since a session's event stream stays open for as long as the session runs.
struct DoerOptions {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds timeout{std::chrono::minutes(5)};
};
HttpRequestDoer NewDefaultDoer(DoerOptions options = {});

// Changes a request before it is sent.
using RequestEditorFn = std::function<tlerror::Result<void>(HttpRequest& req)>;

// ---- Records on the wire ----

using SessionStatus = std::string;
using SessionVisibility = std::string;
using SessionAccessRole = std::string;

struct Session {
  std::optional<SessionAccessRole> access;
  std::optional<std::string> name;
  SessionStatus status_code;
  std::optional<std::string> status_details;
  std::optional<SessionVisibility> visibility;
};

struct SessionSummary {
  std::optional<SessionAccessRole> access;
  std::string id;
  std::optional<std::string> name;
  SessionStatus status_code;
  std::optional<SessionVisibility> visibility;
};

struct ListSessionsResponse {
  std::vector<SessionSummary> sessions;
};

struct CreateSessionResponse {
  std::optional<std::string> name;
  std::string session;
};

struct UpdateSessionResponse {
  std::string status;
};
struct CancelSessionResponse {
  std::string status;
};
struct DeleteSessionResponse {
  std::string status;
};

// One element of a location path: a string or an integer, kept as its JSON text.
class ValidationError_Loc_Item {
 public:
  tlerror::Result<std::string> AsValidationErrorLoc0() const;
  tlerror::Result<std::int64_t> AsValidationErrorLoc1() const;
  void FromValidationErrorLoc0(std::string_view v);
  void FromValidationErrorLoc1(std::int64_t v);
  tlerror::Result<void> MergeValidationErrorLoc0(std::string_view v);
  tlerror::Result<void> MergeValidationErrorLoc1(std::int64_t v);

  // The raw JSON text ("null" when it holds none), and reading one.
  std::string MarshalJSON() const;
  void UnmarshalJSON(std::string_view raw) { union_ = std::string(raw); }

 private:
  tlerror::Result<void> Merge(const std::string& patch);
  std::string union_;
};

struct ValidationError {
  std::vector<ValidationError_Loc_Item> loc;
  std::string msg;
  std::string type;
};

struct HTTPValidationError {
  std::optional<std::vector<ValidationError>> detail;
};

struct CreateSessionV1ScopesScopeAccountsAccountSessionsPostFormdataRequestBody {
  std::string instruction;
};
struct UpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostFormdataRequestBody {
  std::string instruction;
};
// Absent fields are left out of the form.
struct PatchSessionV1ScopesScopeAccountsAccountSessionsSessionPatchFormdataRequestBody {
  std::optional<std::string> name;
  std::optional<std::string> visibility;
};

struct GetSessionEventsV1ScopesScopeAccountsAccountSessionsSessionEventsGetParams {
  std::optional<int> offset;
};

// Decoders of the records, for replies and tests. Absent and null optional fields are
// left empty; a field of the wrong JSON type is an error.
tlerror::Result<Session> DecodeSession(std::string_view json);
tlerror::Result<ListSessionsResponse> DecodeListSessionsResponse(std::string_view json);
tlerror::Result<CreateSessionResponse> DecodeCreateSessionResponse(std::string_view json);
tlerror::Result<HTTPValidationError> DecodeHTTPValidationError(std::string_view json);

// ---- Support routines ----

// A path parameter in the "simple" style: escaped as one path segment (a "/" becomes
// "%2F", a blank "%20"). "." and ".." are refused.
tlerror::Result<std::string> StyleSimplePathParam(std::string_view param_name, std::string_view value);
// A form body: keys in sorted order, values escaped, "+" for a blank, joined by "&".
std::string EncodeForm(const std::vector<std::pair<std::string, std::string>>& fields);
// The path (beginning with "/") resolved against the base URL as "." + path.
tlerror::Result<std::string> ResolveOperationUrl(std::string_view server, std::string_view path);

// ---- Request builders ----

tlerror::Result<HttpRequest> NewHealthCheckHealthGetRequest(std::string_view server);
tlerror::Result<HttpRequest> NewListSessionsV1ScopesScopeAccountsAccountSessionsGetRequest(
    std::string_view server, std::string_view scope, std::string_view account);
tlerror::Result<HttpRequest> NewCreateSessionV1ScopesScopeAccountsAccountSessionsPostRequestWithBody(
    std::string_view server, std::string_view scope, std::string_view account, std::string_view content_type,
    std::string body);
tlerror::Result<HttpRequest> NewCreateSessionV1ScopesScopeAccountsAccountSessionsPostRequestWithFormdataBody(
    std::string_view server, std::string_view scope, std::string_view account,
    const CreateSessionV1ScopesScopeAccountsAccountSessionsPostFormdataRequestBody& body);
tlerror::Result<HttpRequest> NewGetSessionV1ScopesScopeAccountsAccountSessionsSessionGetRequest(
    std::string_view server, std::string_view scope, std::string_view account, std::string_view session);
tlerror::Result<HttpRequest> NewPatchSessionV1ScopesScopeAccountsAccountSessionsSessionPatchRequestWithBody(
    std::string_view server, std::string_view scope, std::string_view account, std::string_view session,
    std::string_view content_type, std::string body);
tlerror::Result<HttpRequest>
NewPatchSessionV1ScopesScopeAccountsAccountSessionsSessionPatchRequestWithFormdataBody(
    std::string_view server, std::string_view scope, std::string_view account, std::string_view session,
    const PatchSessionV1ScopesScopeAccountsAccountSessionsSessionPatchFormdataRequestBody& body);
tlerror::Result<HttpRequest> NewUpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostRequestWithBody(
    std::string_view server, std::string_view scope, std::string_view account, std::string_view session,
    std::string_view content_type, std::string body);
tlerror::Result<HttpRequest>
NewUpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostRequestWithFormdataBody(
    std::string_view server, std::string_view scope, std::string_view account, std::string_view session,
    const UpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostFormdataRequestBody& body);
tlerror::Result<HttpRequest> NewCancelSessionV1ScopesScopeAccountsAccountSessionsSessionCancelPostRequest(
    std::string_view server, std::string_view scope, std::string_view account, std::string_view session);
tlerror::Result<HttpRequest> NewDeleteSessionV1ScopesScopeAccountsAccountSessionsSessionDeleteRequest(
    std::string_view server, std::string_view scope, std::string_view account, std::string_view session);
tlerror::Result<HttpRequest> NewGetSessionEventsV1ScopesScopeAccountsAccountSessionsSessionEventsGetRequest(
    std::string_view server, std::string_view scope, std::string_view account, std::string_view session,
    const GetSessionEventsV1ScopesScopeAccountsAccountSessionsSessionEventsGetParams* params);

// ---- Raw client ----

using Editors = std::vector<RequestEditorFn>;

class ClientInterface {
 public:
  virtual ~ClientInterface() = default;

  virtual tlerror::Result<HttpResponse> CancelSessionV1ScopesScopeAccountsAccountSessionsSessionCancelPost(
      std::string_view scope, std::string_view account, std::string_view session,
      const Editors& editors = {}) = 0;
  virtual tlerror::Result<HttpResponse> CreateSessionV1ScopesScopeAccountsAccountSessionsPostWithBody(
      std::string_view scope, std::string_view account, std::string_view content_type, std::string body,
      const Editors& editors = {}) = 0;
  virtual tlerror::Result<HttpResponse> CreateSessionV1ScopesScopeAccountsAccountSessionsPostWithFormdataBody(
      std::string_view scope, std::string_view account,
      const CreateSessionV1ScopesScopeAccountsAccountSessionsPostFormdataRequestBody& body,
      const Editors& editors = {}) = 0;
  virtual tlerror::Result<HttpResponse> DeleteSessionV1ScopesScopeAccountsAccountSessionsSessionDelete(
      std::string_view scope, std::string_view account, std::string_view session,
      const Editors& editors = {}) = 0;
  // With a stream, the body goes there as it arrives and the response's body stays empty.
  virtual tlerror::Result<HttpResponse> GetSessionEventsV1ScopesScopeAccountsAccountSessionsSessionEventsGet(
      std::string_view scope, std::string_view account, std::string_view session,
      const GetSessionEventsV1ScopesScopeAccountsAccountSessionsSessionEventsGetParams* params,
      const BodyStream* stream, const Editors& editors = {}) = 0;
  virtual tlerror::Result<HttpResponse> GetSessionV1ScopesScopeAccountsAccountSessionsSessionGet(
      std::string_view scope, std::string_view account, std::string_view session,
      const Editors& editors = {}) = 0;
  virtual tlerror::Result<HttpResponse> HealthCheckHealthGet(const Editors& editors = {}) = 0;
  virtual tlerror::Result<HttpResponse> ListSessionsV1ScopesScopeAccountsAccountSessionsGet(
      std::string_view scope, std::string_view account, const Editors& editors = {}) = 0;
  virtual tlerror::Result<HttpResponse> PatchSessionV1ScopesScopeAccountsAccountSessionsSessionPatchWithBody(
      std::string_view scope, std::string_view account, std::string_view session,
      std::string_view content_type, std::string body, const Editors& editors = {}) = 0;
  virtual tlerror::Result<HttpResponse>
  PatchSessionV1ScopesScopeAccountsAccountSessionsSessionPatchWithFormdataBody(
      std::string_view scope, std::string_view account, std::string_view session,
      const PatchSessionV1ScopesScopeAccountsAccountSessionsSessionPatchFormdataRequestBody& body,
      const Editors& editors = {}) = 0;
  virtual tlerror::Result<HttpResponse> UpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostWithBody(
      std::string_view scope, std::string_view account, std::string_view session,
      std::string_view content_type, std::string body, const Editors& editors = {}) = 0;
  virtual tlerror::Result<HttpResponse>
  UpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostWithFormdataBody(
      std::string_view scope, std::string_view account, std::string_view session,
      const UpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostFormdataRequestBody& body,
      const Editors& editors = {}) = 0;
};

class Client : public ClientInterface {
 public:
  // Always ends in "/" once built.
  std::string Server;
  HttpRequestDoer HttpClient;
  std::vector<RequestEditorFn> RequestEditors;

  tlerror::Result<HttpResponse> CancelSessionV1ScopesScopeAccountsAccountSessionsSessionCancelPost(
      std::string_view scope, std::string_view account, std::string_view session,
      const Editors& editors = {}) override;
  tlerror::Result<HttpResponse> CreateSessionV1ScopesScopeAccountsAccountSessionsPostWithBody(
      std::string_view scope, std::string_view account, std::string_view content_type, std::string body,
      const Editors& editors = {}) override;
  tlerror::Result<HttpResponse> CreateSessionV1ScopesScopeAccountsAccountSessionsPostWithFormdataBody(
      std::string_view scope, std::string_view account,
      const CreateSessionV1ScopesScopeAccountsAccountSessionsPostFormdataRequestBody& body,
      const Editors& editors = {}) override;
  tlerror::Result<HttpResponse> DeleteSessionV1ScopesScopeAccountsAccountSessionsSessionDelete(
      std::string_view scope, std::string_view account, std::string_view session,
      const Editors& editors = {}) override;
  tlerror::Result<HttpResponse> GetSessionEventsV1ScopesScopeAccountsAccountSessionsSessionEventsGet(
      std::string_view scope, std::string_view account, std::string_view session,
      const GetSessionEventsV1ScopesScopeAccountsAccountSessionsSessionEventsGetParams* params,
      const BodyStream* stream, const Editors& editors = {}) override;
  tlerror::Result<HttpResponse> GetSessionV1ScopesScopeAccountsAccountSessionsSessionGet(
      std::string_view scope, std::string_view account, std::string_view session,
      const Editors& editors = {}) override;
  tlerror::Result<HttpResponse> HealthCheckHealthGet(const Editors& editors = {}) override;
  tlerror::Result<HttpResponse> ListSessionsV1ScopesScopeAccountsAccountSessionsGet(
      std::string_view scope, std::string_view account, const Editors& editors = {}) override;
  tlerror::Result<HttpResponse> PatchSessionV1ScopesScopeAccountsAccountSessionsSessionPatchWithBody(
      std::string_view scope, std::string_view account, std::string_view session,
      std::string_view content_type, std::string body, const Editors& editors = {}) override;
  tlerror::Result<HttpResponse> PatchSessionV1ScopesScopeAccountsAccountSessionsSessionPatchWithFormdataBody(
      std::string_view scope, std::string_view account, std::string_view session,
      const PatchSessionV1ScopesScopeAccountsAccountSessionsSessionPatchFormdataRequestBody& body,
      const Editors& editors = {}) override;
  tlerror::Result<HttpResponse> UpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostWithBody(
      std::string_view scope, std::string_view account, std::string_view session,
      std::string_view content_type, std::string body, const Editors& editors = {}) override;
  tlerror::Result<HttpResponse> UpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostWithFormdataBody(
      std::string_view scope, std::string_view account, std::string_view session,
      const UpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostFormdataRequestBody& body,
      const Editors& editors = {}) override;

 private:
  // Runs the editors, then sends.
  tlerror::Result<HttpResponse> Send(tlerror::Result<HttpRequest> req, const Editors& editors,
                                     const BodyStream* stream = nullptr);
};

// Options of NewClient, applied in order; the first error ends the construction.
using ClientOption = std::function<tlerror::Result<void>(Client& c)>;
ClientOption WithHTTPClient(HttpRequestDoer doer);
ClientOption WithRequestEditorFn(RequestEditorFn editor);

tlerror::Result<std::unique_ptr<Client>> NewClient(std::string server,
                                                   const std::vector<ClientOption>& options);

// ---- Typed replies ----

template <typename T200>
struct TypedResponse {
  std::string Body;
  std::optional<HttpResponse> HTTPResponse;
  std::optional<T200> JSON200;
  std::optional<HTTPValidationError> JSON422;

  int StatusCode() const { return HTTPResponse ? HTTPResponse->status : 0; }
};

struct ListSessionsV1ScopesScopeAccountsAccountSessionsGetResponse : TypedResponse<ListSessionsResponse> {};
struct CreateSessionV1ScopesScopeAccountsAccountSessionsPostResponse : TypedResponse<CreateSessionResponse> {
};
struct GetSessionV1ScopesScopeAccountsAccountSessionsSessionGetResponse : TypedResponse<Session> {};
struct UpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostResponse
    : TypedResponse<UpdateSessionResponse> {};
struct CancelSessionV1ScopesScopeAccountsAccountSessionsSessionCancelPostResponse
    : TypedResponse<CancelSessionResponse> {};
struct DeleteSessionV1ScopesScopeAccountsAccountSessionsSessionDeleteResponse
    : TypedResponse<DeleteSessionResponse> {};

tlerror::Result<ListSessionsV1ScopesScopeAccountsAccountSessionsGetResponse>
ParseListSessionsV1ScopesScopeAccountsAccountSessionsGetResponse(HttpResponse rsp);
tlerror::Result<CreateSessionV1ScopesScopeAccountsAccountSessionsPostResponse>
ParseCreateSessionV1ScopesScopeAccountsAccountSessionsPostResponse(HttpResponse rsp);
tlerror::Result<GetSessionV1ScopesScopeAccountsAccountSessionsSessionGetResponse>
ParseGetSessionV1ScopesScopeAccountsAccountSessionsSessionGetResponse(HttpResponse rsp);
tlerror::Result<UpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostResponse>
ParseUpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostResponse(HttpResponse rsp);
tlerror::Result<CancelSessionV1ScopesScopeAccountsAccountSessionsSessionCancelPostResponse>
ParseCancelSessionV1ScopesScopeAccountsAccountSessionsSessionCancelPostResponse(HttpResponse rsp);
tlerror::Result<DeleteSessionV1ScopesScopeAccountsAccountSessionsSessionDeleteResponse>
ParseDeleteSessionV1ScopesScopeAccountsAccountSessionsSessionDeleteResponse(HttpResponse rsp);

class ClientWithResponses {
 public:
  explicit ClientWithResponses(std::unique_ptr<ClientInterface> client)
      : ClientInterface_(std::move(client)) {}

  ClientInterface& Raw() { return *ClientInterface_; }

  tlerror::Result<ListSessionsV1ScopesScopeAccountsAccountSessionsGetResponse>
  ListSessionsV1ScopesScopeAccountsAccountSessionsGetWithResponse(std::string_view scope,
                                                                  std::string_view account,
                                                                  const Editors& editors = {});
  tlerror::Result<CreateSessionV1ScopesScopeAccountsAccountSessionsPostResponse>
  CreateSessionV1ScopesScopeAccountsAccountSessionsPostWithFormdataBodyWithResponse(
      std::string_view scope, std::string_view account,
      const CreateSessionV1ScopesScopeAccountsAccountSessionsPostFormdataRequestBody& body,
      const Editors& editors = {});
  tlerror::Result<GetSessionV1ScopesScopeAccountsAccountSessionsSessionGetResponse>
  GetSessionV1ScopesScopeAccountsAccountSessionsSessionGetWithResponse(std::string_view scope,
                                                                       std::string_view account,
                                                                       std::string_view session,
                                                                       const Editors& editors = {});
  tlerror::Result<UpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostResponse>
  UpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostWithFormdataBodyWithResponse(
      std::string_view scope, std::string_view account, std::string_view session,
      const UpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostFormdataRequestBody& body,
      const Editors& editors = {});
  tlerror::Result<CancelSessionV1ScopesScopeAccountsAccountSessionsSessionCancelPostResponse>
  CancelSessionV1ScopesScopeAccountsAccountSessionsSessionCancelPostWithResponse(std::string_view scope,
                                                                                 std::string_view account,
                                                                                 std::string_view session,
                                                                                 const Editors& editors = {});
  tlerror::Result<DeleteSessionV1ScopesScopeAccountsAccountSessionsSessionDeleteResponse>
  DeleteSessionV1ScopesScopeAccountsAccountSessionsSessionDeleteWithResponse(std::string_view scope,
                                                                             std::string_view account,
                                                                             std::string_view session,
                                                                             const Editors& editors = {});

 private:
  std::unique_ptr<ClientInterface> ClientInterface_;
};

// NewClient, then the wrapper over it; an error of NewClient comes back unchanged.
tlerror::Result<std::unique_ptr<ClientWithResponses>> NewClientWithResponses(
    std::string server, const std::vector<ClientOption>& options);

}  // namespace generated
