// The agent-session client against our own server: what goes on the wire, and how
// replies are read.
#include <gtest/gtest.h>

#include <cstdlib>

#include "generated/steward_client.h"
#include "pkg/cmds/agent_session.h"
#include "steward_server.h"

namespace agent_session_test {
namespace {

using namespace generated;

// Unwraps the result so that tests can call straight through the returned pointer. Such a
// temporary client dies at the end of the statement, so a reply used afterwards must own its data.
std::unique_ptr<ClientWithResponses> NewTestClient(const std::string& url) {
  auto c = NewClientWithResponses(url, {});
  EXPECT_TRUE(c.has_value()) << c.error().text();
  return std::move(*c);
}

// Targets are compared as the server received them, before any decoding. Only then can an escaped
// slash be told from a separator: "a/b c" must arrive as a%2Fb%20c, which is one segment.
TEST(StewardClientTest, PathParametersStayInOneSegmentAndTheBasePathIsKept) {
  StewardServer server;
  // This one reply serves all eight requests of the test: the seven cases and the list call at the
  // end.
  server.Answer({.body = R"({"status_code":"RUNNING"})"});
  std::string base = server.url();
  base.pop_back();  // no trailing "/": it is added before resolving
  // The last three rows vary the base URL. Plain relative resolution against "/api" would replace
  // its last segment and lose the prefix, so "/api" and "/api/" must both lead to "/api/v1/...".
  struct Case {
    std::string server;
    std::string session;
    std::string target;
  } cases[] = {
      {server.url(), "abc123", "/v1/scopes/optimize/accounts/acct-1/sessions/abc123"},
      {server.url(), "a/b c", "/v1/scopes/optimize/accounts/acct-1/sessions/a%2Fb%20c"},
      {server.url(), "x?y#z%", "/v1/scopes/optimize/accounts/acct-1/sessions/x%3Fy%23z%25"},
      {server.url(), "a.b~c-d_e:f@g", "/v1/scopes/optimize/accounts/acct-1/sessions/a.b~c-d_e:f@g"},
      {base, "abc", "/v1/scopes/optimize/accounts/acct-1/sessions/abc"},
      {base + "/api", "abc", "/api/v1/scopes/optimize/accounts/acct-1/sessions/abc"},
      {base + "/api/", "abc", "/api/v1/scopes/optimize/accounts/acct-1/sessions/abc"},
  };
  for (const auto& c : cases) {
    // The base URL is fixed when a client is built, so each case needs a client of its own.
    auto reply =
        NewTestClient(c.server)->GetSessionV1ScopesScopeAccountsAccountSessionsSessionGetWithResponse(
            "optimize", "acct-1", c.session);
    ASSERT_TRUE(reply) << reply.error().text();
    // Stops the test before back() is called on an empty list. The list grows through the loop, so
    // its last entry belongs to the current case.
    ASSERT_FALSE(server.Seen().empty());
    EXPECT_EQ(server.Seen().back().target, c.target) << c.server << " " << c.session;
  }
  // An empty account is an empty segment; the service decides what that means.
  auto empty = NewTestClient(server.url())
                   ->ListSessionsV1ScopesScopeAccountsAccountSessionsGetWithResponse("optimize", "");
  ASSERT_TRUE(empty) << empty.error().text();
  EXPECT_EQ(server.Seen().back().target, "/v1/scopes/optimize/accounts//sessions");
}

// The refusal has to come from the client itself: the request list must still be empty after all
// the bad calls.
TEST(StewardClientTest, DotSegmentsAreRefusedBeforeAnythingIsSent) {
  StewardServer server;
  auto client = NewTestClient(server.url());
  // Each row spoils one path parameter and leaves the others valid, so the error must name the
  // right one and quote its value.
  struct Case {
    std::string scope, account, session, error;
  } cases[] = {
      {"optimize", "acct-1", "..", R"(invalid session "..": "." and ".." are not allowed)"},
      {"optimize", "acct-1", ".", R"(invalid session ".": "." and ".." are not allowed)"},
      {"optimize", "..", "abc", R"(invalid account "..": "." and ".." are not allowed)"},
      {"..", "acct-1", "abc", R"(invalid scope "..": "." and ".." are not allowed)"},
  };
  for (const auto& c : cases) {
    auto del = client->DeleteSessionV1ScopesScopeAccountsAccountSessionsSessionDeleteWithResponse(
        c.scope, c.account, c.session);
    ASSERT_FALSE(del);
    EXPECT_EQ(del.error().text(), c.error);
  }
  // The check also holds for a method that takes only scope and account.
  auto list = client->ListSessionsV1ScopesScopeAccountsAccountSessionsGetWithResponse("optimize", ".");
  EXPECT_FALSE(list);
  // This has to stand before the "..." request below, which does reach the server.
  EXPECT_TRUE(server.Seen().empty());
  // Dots inside a value are plain text.
  server.Answer({.body = R"({"status_code":"DONE"})"});
  EXPECT_TRUE(
      client
          ->GetSessionV1ScopesScopeAccountsAccountSessionsSessionGetWithResponse("optimize", "acct-1", "...")
          .has_value());
}

// All calls are made first and the recorded requests are then compared by position, so the order
// of the calls must match the order of the want table.
TEST(StewardClientTest, MethodsBodiesAndContentTypes) {
  StewardServer server;
  server.Answer({.body = R"({"status":"ok","session":"s1"})"});
  auto client = NewTestClient(server.url());
  ASSERT_TRUE(client->CreateSessionV1ScopesScopeAccountsAccountSessionsPostWithFormdataBodyWithResponse(
      "optimize", "acct-1", {.instruction = "tune a b&c=d/é"}));
  // An empty instruction is set, so it still goes out as "instruction=". The unset visibility in
  // the PATCH call below is left out of its body altogether.
  ASSERT_TRUE(
      client->UpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostWithFormdataBodyWithResponse(
          "optimize", "acct-1", "s1", {.instruction = ""}));
  ASSERT_TRUE(client->CancelSessionV1ScopesScopeAccountsAccountSessionsSessionCancelPostWithResponse(
      "optimize", "acct-1", "s1"));
  ASSERT_TRUE(client->DeleteSessionV1ScopesScopeAccountsAccountSessionsSessionDeleteWithResponse(
      "optimize", "acct-1", "s1"));
  ASSERT_TRUE(client->Raw().PatchSessionV1ScopesScopeAccountsAccountSessionsSessionPatchWithFormdataBody(
      "optimize", "acct-1", "s1", {.name = "new name", .visibility = std::nullopt}));
  // The offset belongs to the query string and must show up as "?offset=42" after the path.
  GetSessionEventsV1ScopesScopeAccountsAccountSessionsSessionEventsGetParams params{.offset = 42};
  ASSERT_TRUE(client->Raw().GetSessionEventsV1ScopesScopeAccountsAccountSessionsSessionEventsGet(
      "optimize", "acct-1", "s1", &params, nullptr));
  ASSERT_TRUE(client->Raw().HealthCheckHealthGet());

  auto seen = server.Seen();
  // A wrong count stops the test here, because the loop below indexes want by the position in
  // seen.
  ASSERT_EQ(seen.size(), 7u);
  constexpr const char* kForm = "application/x-www-form-urlencoded";
  // Bodies are the raw form encoding: a space becomes "+", the characters "&", "=" and "/" are
  // escaped, and "é" becomes its two UTF-8 bytes, %C3%A9.
  struct Want {
    std::string method, target, body;
    const char* content_type;  // null: none
  } want[] = {
      {"POST", "/v1/scopes/optimize/accounts/acct-1/sessions", "instruction=tune+a+b%26c%3Dd%2F%C3%A9",
       kForm},
      {"POST", "/v1/scopes/optimize/accounts/acct-1/sessions/s1", "instruction=", kForm},
      {"POST", "/v1/scopes/optimize/accounts/acct-1/sessions/s1/cancel", "", nullptr},
      {"DELETE", "/v1/scopes/optimize/accounts/acct-1/sessions/s1", "", nullptr},
      {"PATCH", "/v1/scopes/optimize/accounts/acct-1/sessions/s1", "name=new+name", kForm},
      {"GET", "/v1/scopes/optimize/accounts/acct-1/sessions/s1/events?offset=42", "", nullptr},
      {"GET", "/health", "", nullptr},
  };
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(want[i].target);
    EXPECT_EQ(seen[i].method, want[i].method);
    EXPECT_EQ(seen[i].target, want[i].target);
    EXPECT_EQ(seen[i].body, want[i].body);
    // A null type means the header must be missing, which is stricter than an empty value.
    if (want[i].content_type) {
      EXPECT_EQ(seen[i].Header("Content-Type"), want[i].content_type);
    } else {
      EXPECT_FALSE(seen[i].HasHeader("Content-Type"));
    }
  }
}

TEST(StewardClientTest, RepliesAreDecodedOnlyFor200And422WithAJsonType) {
  StewardServer server;
  auto client = NewTestClient(server.url());
  // Sends the same request each time, so that differences between the results come from the
  // server's reply alone.
  auto get = [&] {
    return client->GetSessionV1ScopesScopeAccountsAccountSessionsSessionGetWithResponse("optimize", "acct-1",
                                                                                        "s1");
  };

  // No status or type is given here; the checks below rely on the server then sending 200 with a
  // JSON type. The null name must read as absent, and the unknown field "extra" must not cause an
  // error.
  server.Answer({.body = R"({"status_code":"WAITING","name":null,"access":"OWNER","extra":1})"});
  auto ok = get();
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(ok->StatusCode(), 200);
  ASSERT_TRUE(ok->JSON200);
  EXPECT_EQ(ok->JSON200->status_code, "WAITING");
  EXPECT_FALSE(ok->JSON200->name);
  EXPECT_EQ(ok->JSON200->access, "OWNER");
  EXPECT_FALSE(ok->JSON422);

  // The body would decode, but its type is not JSON, so it is kept only as raw text in Body. That
  // is no error.
  server.Answer({.content_type = "text/plain", .body = R"({"status_code":"WAITING"})"});
  auto text = get();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->StatusCode(), 200);
  EXPECT_FALSE(text->JSON200);
  EXPECT_EQ(text->Body, R"({"status_code":"WAITING"})");

  // The "+json" suffix counts as JSON too, so the type need not be exactly application/json.
  server.Answer({.status = 422,
                 .content_type = "application/problem+json",
                 .body = R"({"detail":[{"loc":["path","session",0],"msg":"bad id","type":"value_error"}]})"});
  auto invalid = get();
  ASSERT_TRUE(invalid) << invalid.error().text();
  EXPECT_EQ(invalid->StatusCode(), 422);
  EXPECT_FALSE(invalid->JSON200);
  // Both the decoded record and its optional detail list must be present before the first entry is
  // read.
  ASSERT_TRUE(invalid->JSON422 && invalid->JSON422->detail);
  const auto& v = invalid->JSON422->detail->at(0);
  EXPECT_EQ(v.msg, "bad id");
  ASSERT_EQ(v.loc.size(), 3u);
  EXPECT_EQ(v.loc[1].AsValidationErrorLoc0().value_or(""), "session");
  // The fallback is -1 because the expected value is 0: a failed conversion could not pass for a
  // match.
  EXPECT_EQ(v.loc[2].AsValidationErrorLoc1().value_or(-1), 0);
  // A number is not turned into a string: the conversion fails when the held JSON has the other
  // type.
  EXPECT_FALSE(v.loc[2].AsValidationErrorLoc0());
  EXPECT_EQ(v.loc[0].MarshalJSON(), R"("path")");

  // An HTTP error status is still a successful call. The body stays raw even though it is JSON, as
  // 404 is not among the decoded statuses.
  server.Answer({.status = 404, .body = R"({"detail":"Not Found"})"});
  auto missing = get();
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->StatusCode(), 404);
  EXPECT_FALSE(missing->JSON200);
  EXPECT_FALSE(missing->JSON422);
  EXPECT_EQ(missing->Body, R"({"detail":"Not Found"})");

  // A JSON 200 that does not fit the record is an error, not an empty reply.
  for (const char* body : {R"({"status_code":7})", "[1]", "{"}) {
    // The three bodies fail in different ways: a field of the wrong type, an array in place of the
    // record, and JSON that breaks off.
    server.Answer({.body = body});
    EXPECT_FALSE(get()) << body;
  }
}

// An item holds one JSON value, null at first. Each From call replaces it, and an As call succeeds
// only for the type now held.
TEST(StewardClientTest, LocationItemsConvertAndMerge) {
  ValidationError_Loc_Item item;
  EXPECT_EQ(item.MarshalJSON(), "null");
  item.FromValidationErrorLoc1(3);
  EXPECT_EQ(item.AsValidationErrorLoc1().value_or(0), 3);
  EXPECT_FALSE(item.AsValidationErrorLoc0());
  item.FromValidationErrorLoc0("body");
  EXPECT_EQ(item.MarshalJSON(), R"("body")");
  // Merging a number does not combine it with the string held before: "body" gives way to 5.
  ASSERT_TRUE(item.MergeValidationErrorLoc1(5));
  EXPECT_EQ(item.AsValidationErrorLoc1().value_or(0), 5);
}

TEST(StewardClientTest, TransportAndUrlFailuresAreErrors) {
  // Nothing listens on port 1 of the loopback interface.
  std::string closed = "http://127.0.0.1:1/";
  auto down =
      NewTestClient(closed)->ListSessionsV1ScopesScopeAccountsAccountSessionsGetWithResponse("o", "a");
  EXPECT_FALSE(down);
  // An empty URL is accepted when the client is built, so the parse error has to come from the
  // first request.
  auto bad = NewTestClient("")->ListSessionsV1ScopesScopeAccountsAccountSessionsGetWithResponse("o", "a");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().text().find("parse"), std::string::npos) << bad.error().text();
}

// The password variable belongs to the whole process. Clearing it before and after each test keeps
// out a value from the caller's environment and keeps one test from affecting the next, even if an
// assertion ends it early.
class AuthorizationTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("STEWARD_AUTH_PASSWORD"); }
  void TearDown() override { unsetenv("STEWARD_AUTH_PASSWORD"); }
};

TEST_F(AuthorizationTest, HeaderCarriesBasicThenBearerInOneValue) {
  // base64("admin:pw") and base64("admin:p") (padded).
  setenv("STEWARD_AUTH_PASSWORD", "pw", 1);
  EXPECT_EQ(cmds::stewardAuthorizationHeader("tok").value_or(""), "Basic YWRtaW46cHc=, Bearer tok");
  setenv("STEWARD_AUTH_PASSWORD", "p", 1);
  // "admin:p" has seven bytes, one more than two groups of three, and so ends in two padding
  // signs. The eight bytes of "admin:pw" need only one. The new password also shows that the
  // variable is read again on each call.
  EXPECT_EQ(cmds::stewardAuthorizationHeader("tok").value_or(""), "Basic YWRtaW46cA==, Bearer tok");
  // Empty counts as unset; the build has no password, so only the bearer part goes.
  setenv("STEWARD_AUTH_PASSWORD", "", 1);
  EXPECT_EQ(cmds::stewardAuthorizationHeader("tok").value_or(""), "Bearer tok");
  auto none = cmds::stewardAuthorizationHeader("");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "steward bearer token is required");
}

// Sends one request through the decoding client and one through Raw(), since both have to carry
// the credentials.
TEST_F(AuthorizationTest, EveryRequestCarriesTheHeaderOnce) {
  StewardServer server;
  server.Answer({.body = R"({"sessions":[]})"});
  setenv("STEWARD_AUTH_PASSWORD", "pw", 1);
  auto sc = cmds::NewStewardClient(server.url(), "optimize", "tok");
  ASSERT_TRUE(sc) << sc.error().text();
  EXPECT_EQ(sc->scope, "optimize");
  ASSERT_TRUE(sc->client->ListSessionsV1ScopesScopeAccountsAccountSessionsGetWithResponse("optimize", "a"));
  ASSERT_TRUE(sc->client->Raw().HealthCheckHealthGet());
  auto seen = server.Seen();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& r : seen) {
    // Counts header entries, so Basic and Bearer sent as two separate Authorization lines would
    // fail here.
    EXPECT_EQ(r.headers.count("Authorization"), 1u);
    EXPECT_EQ(r.Header("Authorization"), "Basic YWRtaW46cHc=, Bearer tok");
  }
}

TEST_F(AuthorizationTest, PlainHttpOnlyToLoopback) {
  struct Case {
    std::string url;
    bool ok;
  } cases[] = {
      {"https://steward.example.com/", true},
      {"http://127.0.0.1:8080/", true},
      {"http://localhost/api", true},
      {"http://[::1]:9/", true},
      {"http://steward.example.com/", false},
      {"http://10.0.0.1/", false},
      {"ftp://127.0.0.1/", false},
  };
  for (const auto& c : cases) {
    auto sc = cmds::NewStewardClient(c.url, "optimize", "tok");
    EXPECT_EQ(sc.has_value(), c.ok) << c.url;
    if (!c.ok) {
      EXPECT_NE(sc.error().text().find("must use https"), std::string::npos) << sc.error().text();
      // The refusal must not repeat the bearer token, as error text ends up in terminals and logs.
      EXPECT_EQ(sc.error().text().find("tok"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace agent_session_test
