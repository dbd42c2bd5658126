// The local gateway and the client's call path, each checked against the other: the
// client calls the fakegw executable over loopback and the tests read what it logged.
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "control_plane/client/retry.h"
#include "control_plane/client/service_client.h"
#include "control_plane/client/transport.h"
#include "tests/fakegw/fakegw_fixture.h"

namespace fakegw {
namespace {

namespace pb = google::protobuf;
using json = nlohmann::json;

// Builds a message of a type known only by its full name, using the descriptors and classes linked
// into the test binary. An unknown name gives null. JSON that doesn't fit the type records a test
// failure but still returns the message. The protobuf JSON parser accepts both spellings of a
// field, so deploymentId and deployment_id set the same one.
std::unique_ptr<pb::Message> Msg(const std::string& type, const json& value = json::object()) {
  const auto* d = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(type);
  if (!d) return nullptr;
  std::unique_ptr<pb::Message> m(pb::MessageFactory::generated_factory()->GetPrototype(d)->New());
  auto st = pb::util::JsonStringToMessage(value.dump(), m.get());
  EXPECT_TRUE(st.ok()) << type << ": " << st.ToString();
  return m;
}

// Prints a message as JSON with the schema's own field names. Plain fields at their default value
// are left out, so tests check for absence with contains() or read through value() with a default.
json ToJson(const pb::Message& m) {
  std::string out;
  pb::util::JsonPrintOptions opts;
  opts.preserve_proto_field_names = true;
  EXPECT_TRUE(pb::util::MessageToJsonString(m, &out, opts).ok());
  return json::parse(out);
}

// Each test calls Start first: it fills gw_ with a running gateway process and conn_ with the
// channel that Gateway() and Call() use. Both are new for every test, so stored resources, scripts
// and logs don't carry over.
class FakegwTest : public ::testing::Test {
 protected:
  // Returns void because the ASSERT macros can only be used in a function that does.
  void Start(FixtureOptions options = {}) {
    auto f = Fixture::Start(std::move(options));
    ASSERT_TRUE(f) << f.error().text();
    gw_ = std::move(*f);
    // The settings the fixture writes also say insecure, as the gateway is reached without TLS.
    // The user agent given here is looked for in the call log by a later test.
    auto channel = client::Dial(gw_->address(), {.insecure = true, .user_agent = "tessctl/test"});
    ASSERT_TRUE(channel) << channel.error().text();
    conn_ = std::make_shared<client::ChannelTransport>(*channel);
  }

  client::ServiceClient Gateway() { return client::NewGatewayClient(conn_); }

  // A call of the Gateway by the request-name rule, the reply as JSON.
  tlerror::Result<json> Call(const std::string& request_type, const json& request) {
    // The request's type alone selects the method, so callers name no method. A type missing from
    // the build becomes an ordinary error here, before the null pointer could be dereferenced.
    auto req = Msg(request_type, request);
    if (!req) return tlerror::Failf("no type {}", request_type);
    auto reply = Gateway().InvokeForRequest(*req);
    if (!reply) return std::unexpected(reply.error());
    return ToJson(**reply);
  }

  // A skip in SetUp keeps the test body from running, so the bodies can use the gateway's message
  // types without checking for them.
  void SetUp() override {
    if (!pb::DescriptorPool::generated_pool()->FindServiceByName("gateway.Gateway")) {
      GTEST_SKIP() << "gateway.Gateway is not in this build";
    }
  }

  // Members are destroyed in reverse order, so conn_ lets go of its transport before the fixture's
  // destructor stops the gateway process.
  std::unique_ptr<Fixture> gw_;
  std::shared_ptr<client::Transport> conn_;
};

TEST_F(FakegwTest, StoreFollowsTheNamingConventions) {
  Start();
  auto created = Call("gateway.CreateDeploymentRequest",
                      {{"parent", "accounts/a"}, {"deploymentId", "x"}, {"deployment", {{"display_name", "first"}}}});
  ASSERT_TRUE(created) << created.error().text();
  EXPECT_EQ((*created)["name"], "accounts/a/deployments/x");
  EXPECT_EQ((*created)["display_name"], "first");
  EXPECT_TRUE(created->contains("create_time"));

  // The parent and ID together make the resource name, so the same pair a second time collides,
  // even though this request carries no deployment body.
  auto again = Call("gateway.CreateDeploymentRequest", {{"parent", "accounts/a"}, {"deployment_id", "x"}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "rpc error: code = AlreadyExists desc = accounts/a/deployments/x already exists");

  // An empty ID gets one that obeys the ID rule.
  auto generated = Call("gateway.CreateDeploymentRequest", {{"parent", "accounts/a"}, {"deployment", json::object()}});
  ASSERT_TRUE(generated) << generated.error().text();
  std::string gen_name = (*generated)["name"];
  // One to 63 characters: a lowercase letter or digit at each end, with up to 61 letters, digits
  // or hyphens between them (1 + 61 + 1).
  EXPECT_TRUE(std::regex_match(gen_name, std::regex("accounts/a/deployments/[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?")))
      << gen_name;
  // A third deployment under another parent. The list of accounts/a must still count two, x and
  // the generated one.
  ASSERT_TRUE(Call("gateway.CreateDeploymentRequest", {{"parent", "accounts/b"}, {"deployment_id", "y"}}));

  // Paging within the parent only.
  auto page1 = Call("gateway.ListDeploymentsRequest", {{"parent", "accounts/a"}, {"page_size", 1}});
  ASSERT_TRUE(page1) << page1.error().text();
  ASSERT_EQ((*page1)["deployments"].size(), 1u);
  // total_size counts every match under the parent, not just the single entry on this page.
  EXPECT_EQ((*page1)["total_size"], 2);
  ASSERT_TRUE(page1->contains("next_page_token"));
  auto page2 = Call("gateway.ListDeploymentsRequest",
                    {{"parent", "accounts/a"}, {"page_size", 1}, {"page_token", (*page1)["next_page_token"]}});
  ASSERT_TRUE(page2) << page2.error().text();
  ASSERT_EQ((*page2)["deployments"].size(), 1u);
  EXPECT_NE((*page2)["deployments"][0]["name"], (*page1)["deployments"][0]["name"]);
  // The second page uses up the two matches, so its token is empty and the printed JSON has no
  // such key.
  EXPECT_FALSE(page2->contains("next_page_token"));

  // The mask says what changes.
  auto updated = Call(
      "gateway.UpdateDeploymentRequest",
      {{"deployment", {{"name", "accounts/a/deployments/x"}, {"display_name", "second"}, {"description", "ignored"}}},
       {"update_mask", "displayName"}});
  ASSERT_TRUE(updated) << updated.error().text();
  EXPECT_EQ((*updated)["display_name"], "second");
  // The description was sent but isn't named in the mask, so the stored resource keeps it unset.
  // The mask is written in camel case because that is the JSON form of a FieldMask; parsing turns
  // it into display_name.
  EXPECT_FALSE(updated->contains("description"));
  EXPECT_EQ((*updated)["create_time"], (*created)["create_time"]);
  auto bad_mask = Call("gateway.UpdateDeploymentRequest",
                       {{"deployment", {{"name", "accounts/a/deployments/x"}}}, {"update_mask", "noSuchField"}});
  ASSERT_FALSE(bad_mask);
  // 3 is INVALID_ARGUMENT. The JSON parser only converts the spelling of mask paths, so the
  // unknown field gets as far as the gateway, which refuses it.
  EXPECT_EQ(bad_mask.error().code(), 3);

  // Delete, then not found; undelete brings it back.
  auto deleted = Call("gateway.DeleteDeploymentRequest", {{"name", "accounts/a/deployments/x"}});
  ASSERT_TRUE(deleted) << deleted.error().text();
  EXPECT_EQ(*deleted, json::object());
  auto gone = Call("gateway.GetDeploymentRequest", {{"name", "accounts/a/deployments/x"}});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(), "rpc error: code = NotFound desc = accounts/a/deployments/x not found");
  auto listed = Call("gateway.ListDeploymentsRequest", {{"parent", "accounts/a"}});
  ASSERT_TRUE(listed);
  // With x deleted, only the generated deployment counts; show_deleted below brings the total back
  // to two, as a deleted entry is marked and not erased.
  EXPECT_EQ((*listed)["total_size"], 1);
  auto with_deleted = Call("gateway.ListDeploymentsRequest", {{"parent", "accounts/a"}, {"show_deleted", true}});
  ASSERT_TRUE(with_deleted);
  EXPECT_EQ((*with_deleted)["total_size"], 2);
  auto back = Call("gateway.UndeleteDeploymentRequest", {{"name", "accounts/a/deployments/x"}});
  ASSERT_TRUE(back) << back.error().text();
  // The display name set by the earlier update survives the delete and undelete.
  EXPECT_EQ((*back)["display_name"], "second");
  EXPECT_TRUE(Call("gateway.GetDeploymentRequest", {{"name", "accounts/a/deployments/x"}}));
}

TEST_F(FakegwTest, LogsMethodMetadataAndRequestWithSchemaNames) {
  Start();
  // Metadata comes from two places, the callback of this wrapping transport and the call's own
  // context. The log must show both on the same call.
  auto creds =
      std::make_shared<client::MetadataTransport>(conn_, [](std::string_view) -> tlerror::Result<client::Metadata> {
        return client::Metadata{{"x-api-key", "key-1"}};
      });
  auto gateway = client::NewGatewayClient(creds);
  auto req =
      Msg("gateway.ListDeploymentsRequest", {{"parent", "accounts/a"}, {"page_size", 7}, {"show_deleted", true}});
  client::CallContext ctx;
  ctx.metadata = {{"tessaline-act-as", "someone@example.com"}};
  ASSERT_TRUE(gateway.InvokeForRequest(*req, ctx));

  auto calls = gw_->Calls();
  ASSERT_EQ(calls.size(), 1u);
  const json& c = calls[0];
  EXPECT_EQ(c["method"], "/gateway.Gateway/ListDeployments");
  EXPECT_EQ(c["metadata"]["x-api-key"], "key-1");
  EXPECT_EQ(c["metadata"]["tessaline-act-as"], "someone@example.com");
  // The trailing space matters: gRPC appends its own user agent after the one the client sets.
  EXPECT_TRUE(c["metadata"]["user-agent"].get<std::string>().starts_with("tessctl/test ")) << c["metadata"];
  EXPECT_EQ(c["request"], (json{{"parent", "accounts/a"}, {"page_size", 7}, {"show_deleted", true}}));
  EXPECT_EQ(c["code"], "OK");
  EXPECT_EQ(gw_->CallsTo("ListDeployments").size(), 1u);
  EXPECT_EQ(gw_->CallsTo("GetDeployment").size(), 0u);
}

TEST_F(FakegwTest, ScriptedErrorPassesThroughWithNoReply) {
  Start({.script = {{"GetDeployment", {{"code", "NOT_FOUND"}, {"message", "deployment \"x\" not found"}}}}});
  auto req = Msg("gateway.GetDeploymentRequest", {{"name", "accounts/a/deployments/x"}});
  auto generic = Gateway().InvokeForRequest(*req);
  ASSERT_FALSE(generic);
  // The store would have put the full resource name in its message, so this text shows that the
  // script answered.
  EXPECT_EQ(generic.error().text(), "rpc error: code = NotFound desc = deployment \"x\" not found");
  EXPECT_EQ(generic.error().code(), 5);
  EXPECT_EQ(gw_->CallsTo("/gateway.Gateway/GetDeployment").at(0)["code"], "NOT_FOUND");
}

TEST_F(FakegwTest, SequencesRepeatTheirLastStepAndReloadAtRunTime) {
  // The key here is service and method without a leading slash. Two steps serve three calls, so
  // the third call gets the second step again.
  Start({.script = {{"google.longrunning.Operations/GetOperation",
                     json::array({{{"reply", {{"name", "operations/1"}}}},
                                  {{"reply", {{"name", "operations/1"}, {"done", true}}}}})}}});
  auto ops = client::NewOperationsClient(conn_);
  auto req = Msg("google.longrunning.GetOperationRequest", {{"name", "operations/1"}});
  std::vector<bool> done;
  for (int i = 0; i < 3; ++i) {
    auto r = ops.InvokeForRequest(*req);
    ASSERT_TRUE(r) << r.error().text();
    // A false done is not printed, hence the default.
    done.push_back(ToJson(**r).value("done", false));
  }
  EXPECT_EQ(done, (std::vector<bool>{false, true, true}));

  // A new script takes effect at the next call, from its first step.
  ASSERT_TRUE(gw_->SetScript({{"GetOperation", {{"code", 7}, {"message", "no"}}}}));
  auto denied = ops.InvokeForRequest(*req);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().text(), "rpc error: code = PermissionDenied desc = no");

  // A script that does not parse fails every call and says why.
  ASSERT_TRUE(gw_->SetScript({{"GetOperation", {{"cod", 7}}}}));
  auto broken = ops.InvokeForRequest(*req);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().text(),
            "rpc error: code = Internal desc = fakegw script: GetOperation: unknown step key cod");
}

TEST_F(FakegwTest, RetriedAttemptsReachTheServerWithTheirHeader) {
  Start({.script = {{"GetDeployment", json::array({{{"code", "UNAVAILABLE"}}, {{"reply", {{"name", "d"}}}}})}}});
  std::vector<client::Clock::duration> waits;
  client::RetryClock clock;
  // Records each wait instead of sleeping, so the 30-second backoff expected below takes no real
  // time.
  clock.sleep = [&](client::Clock::duration d) { waits.push_back(d); };
  auto retry = std::make_shared<client::RetryTransport>(conn_, client::RetryPolicy{}, clock);
  auto gateway = client::NewGatewayClient(retry);
  auto reply = gateway.InvokeForRequest(*Msg("gateway.GetDeploymentRequest", {{"name", "d"}}));
  ASSERT_TRUE(reply) << reply.error().text();
  EXPECT_EQ(waits, (std::vector<client::Clock::duration>{std::chrono::seconds(30)}));
  auto calls = gw_->Calls();
  ASSERT_EQ(calls.size(), 2u);
  // The first attempt carries no retry header; the count starts at 1 with the second attempt.
  EXPECT_FALSE(calls[0]["metadata"].contains("x-retry-attempt"));
  EXPECT_EQ(calls[1]["metadata"]["x-retry-attempt"], "1");
  EXPECT_EQ(calls[0]["code"], "UNAVAILABLE");
}

TEST_F(FakegwTest, DelayedReplyMeetsTheCallersDeadline) {
  // The step sets a delay but no code or reply, so the empty store would answer NOT_FOUND (5)
  // after a minute. Getting 4, DEADLINE_EXCEEDED, shows that the 200 ms deadline ended the call
  // first.
  Start({.script = {{"GetDeployment", {{"delay_ms", 60'000}}}}});
  client::CallContext ctx;
  ctx.deadline = client::Clock::now() + std::chrono::milliseconds(200);
  auto reply = Gateway().InvokeForRequest(*Msg("gateway.GetDeploymentRequest", {{"name", "d"}}), ctx);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code(), 4) << reply.error().text();
}

TEST_F(FakegwTest, SeededResourcesAndUnknownMethods) {
  // Resources of different types share one store, keyed by name, and are loaded as the gateway
  // starts.
  Start({.seed = json::array({{{"type", "gateway.Deployment"},
                               {"resource", {{"name", "accounts/s/deployments/seeded"}, {"displayName", "s"}}}},
                              {{"type", "google.longrunning.Operation"},
                               {"resource", {{"name", "operations/seeded"}, {"done", true}}}}})});
  auto got = Call("gateway.GetDeploymentRequest", {{"name", "accounts/s/deployments/seeded"}});
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ((*got)["display_name"], "s");
  auto op = client::NewOperationsClient(conn_).InvokeForRequest(
      *Msg("google.longrunning.GetOperationRequest", {{"name", "operations/seeded"}}));
  ASSERT_TRUE(op) << op.error().text();
  EXPECT_TRUE(ToJson(**op)["done"].get<bool>());

  // A method outside the schema.
  auto raw = conn_->Unary("/gateway.Gateway/NoSuchMethod", client::ToByteBuffer(""), {});
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error().text(), "rpc error: code = Unimplemented desc = unknown method /gateway.Gateway/NoSuchMethod");
  // A method without a store convention answers with an empty reply.
  auto scale = Call("gateway.ScaleDeploymentRequest", {{"name", "accounts/s/deployments/seeded"}});
  ASSERT_TRUE(scale) << scale.error().text();
  EXPECT_EQ(*scale, json::object());
}

TEST_F(FakegwTest, MessagesUpToTwentyMebibytes) {
  Start();
  // Sets the description by reflection, which spares a text of many megabytes the trip through
  // JSON.
  auto request = [](std::string id, size_t bytes) {
    auto req = Msg("gateway.CreateDeploymentRequest", {{"parent", "accounts/a"}, {"deployment_id", id}});
    const auto* field = req->GetDescriptor()->FindFieldByName("deployment");
    pb::Message* d = req->GetReflection()->MutableMessage(req.get(), field);
    d->GetReflection()->SetString(d, d->GetDescriptor()->FindFieldByName("description"), std::string(bytes, 'x'));
    return req;
  };
  // Above gRPC's default limit of 4 MiB each way, below the connection's 20 MiB.
  auto created = Gateway().InvokeForRequest(*request("big", 6 << 20));
  ASSERT_TRUE(created) << created.error().text();
  const pb::Message& d = **created;
  // Create returns the stored resource, so the 6 MiB text crosses the connection in both
  // directions.
  EXPECT_EQ(d.GetReflection()->GetString(d, d.GetDescriptor()->FindFieldByName("description")).size(), 6u << 20);
  auto refused = Gateway().InvokeForRequest(*request("huge", 21 << 20));
  ASSERT_FALSE(refused);
  // 8 is RESOURCE_EXHAUSTED: 21 MiB of text alone is over the 20 MiB limit.
  EXPECT_EQ(refused.error().code(), 8) << refused.error().text();
}

// Uses the fixture directly, without FakegwTest, so it isn't skipped when the gateway schema is
// absent from the build.
TEST(FakegwFixture, WritesSettingsForTheToolAndStopsByPid) {
  auto f = Fixture::Start({.account_id = "acc"});
  ASSERT_TRUE(f) << f.error().text();
  std::ifstream in((*f)->home() / ".tessaline" / "settings.ini");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), fmt::format("gateway_address = 127.0.0.1:{}\naccount_id      = acc\ninsecure        = true\n"
                                    "aws_profile     = \n",
                                    (*f)->port()));
  pid_t pid = (*f)->pid();
  // kill() treats zero and negative pids as process groups or wider sets, so the check after Stop
  // means something only for a positive pid.
  ASSERT_GT(pid, 0);
  (*f)->Stop();
  // Signal 0 sends nothing and just tests whether the pid exists. It still succeeds for an exited
  // child that nobody has waited for, so a failure shows that Stop collected it.
  EXPECT_NE(::kill(pid, 0), 0);  // gone and reaped
}

}  // namespace
}  // namespace fakegw

namespace fakegw {
namespace {

// HOME is given to the child and must replace the inherited value, while a variable set only in
// this process must still come through.
TEST(ChildProcess, RunsWithTheEnvironmentSetOverOurs) {
  TempDir dir;
  ::setenv("FAKEGW_TEST_KEPT", "kept", 1);
  // The shell writes out.txt and then renames it within the same directory, so done.txt appears
  // with its line complete and the wait below can't end on a half-written file.
  std::string out = (dir.path() / "out.txt").string(), done = (dir.path() / "done.txt").string();
  auto child = ChildProcess::Start(
      {"/bin/sh", "-c", fmt::format("echo \"$HOME $FAKEGW_TEST_KEPT\" > {0}; mv {0} {1}", out, done)},
      dir.path() / "sh.out", {{"HOME", "/nowhere"}});
  ASSERT_TRUE(child) << child.error().text();
  ASSERT_TRUE(child->WaitForFile(dir.path() / "done.txt")) << child->Output();
  std::ifstream in(dir.path() / "done.txt");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "/nowhere kept");
}

}  // namespace
}  // namespace fakegw
