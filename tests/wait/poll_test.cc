// The operation poller against the local gateway's google.longrunning.Operations,
// scripted through not-done, done with an error and done with a response. The clock
// and the sleep are fake, so an hour of polling takes no time.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "control_plane/client/service_client.h"
#include "control_plane/client/transport.h"
#include "gateway/deployment.pb.h"
#include "pkg/crud/operation.h"
#include "pkg/crud/wait.h"
#include "pkg/term/tabwriter.h"
#include "tests/fakegw/fakegw_fixture.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The script replies, the poll and the expected output lines all use this name.
constexpr char kOp[] = "operations/import-1";

// Builds one script step: a successful reply with an unfinished operation. Null metadata leaves
// the key out altogether, which is the case where the poller prints no status line.
json NotDone(json metadata = nullptr) {
  json op = {{"name", kOp}, {"done", false}};
  if (!metadata.is_null()) op["metadata"] = metadata;
  return {{"reply", op}};
}

// In protobuf's JSON form an Any that holds a Struct carries its content under "value". The
// argument may be any JSON value, so a test can also send a status that isn't a string.
json StatusMeta(json value) {
  return {{"@type", "type.googleapis.com/google.protobuf.Struct"}, {"value", {{"status_message", value}}}};
}

// Moves the fake clock forward by a fixed time on every call, like a slow service.
class SlowTransport : public client::Transport {
 public:
  // now points at the fixture's clock and isn't owned, so the fixture must outlive the transport.
  SlowTransport(std::shared_ptr<client::Transport> next, client::Clock::time_point* now,
                std::chrono::nanoseconds per_call)
      : next_(std::move(next)), now_(now), per_call_(per_call) {}
  tlerror::Result<grpc::ByteBuffer> Unary(std::string_view method, const grpc::ByteBuffer& request,
                                          const client::CallContext& ctx) override {
    // The time is recorded before the clock moves, so poll_times holds the start of each poll and
    // not its end.
    poll_times.push_back(*now_);
    *now_ += std::chrono::duration_cast<client::Clock::duration>(per_call_);
    return next_->Unary(method, request, ctx);
  }
  std::vector<client::Clock::time_point> poll_times;

 private:
  std::shared_ptr<client::Transport> next_;
  client::Clock::time_point* now_;
  std::chrono::nanoseconds per_call_;
};

// Test time lives in now_, which moves when the code under test sleeps or when a SlowTransport
// handles a call. Requests still travel over a real channel to the gateway in gw_, which answers
// from the script a test has set and logs the calls for counting.
class PollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto gw = fakegw::Fixture::Start();
    ASSERT_TRUE(gw) << gw.error().text();
    gw_ = std::move(*gw);
    auto channel = client::Dial(gw_->address(), {.insecure = true});
    ASSERT_TRUE(channel) << channel.error().text();
    channel_transport_ = std::make_shared<client::ChannelTransport>(*channel);
    // The real time is just a starting point; the tests look at differences from start_.
    start_ = now_ = client::Clock::now();
    // The sleep hook returns at once after advancing now_, so code that sleeps and then reads the
    // clock sees the full wait. Both hooks capture this fixture.
    crud::SetWaitTimingForTesting(
        crud::WaitTiming{.now = [this] { return now_; },
                         .sleep = [this](std::chrono::nanoseconds d) -> tlerror::Result<void> {
                           now_ += std::chrono::duration_cast<client::Clock::duration>(d);
                           return {};
                         }});
  }
  // The hooks are global and point into this fixture, so they must be gone before it is destroyed.
  void TearDown() override { crud::SetWaitTimingForTesting(std::nullopt); }

  // Runs the poller on kOp with its output going to out_. Without a transport argument the calls
  // go straight to the gateway channel.
  tlerror::Result<void> Poll(std::chrono::nanoseconds duration, std::chrono::nanoseconds interval,
                             crud::postCompletionFunc post = {},
                             std::shared_ptr<client::Transport> transport = nullptr) {
    auto lro = client::NewOperationsClient(transport ? transport : channel_transport_);
    term::TabWriter writer(out_, 0, 0, 2, ' ', term::TabWriter::kNone);
    auto r = crud::PollForOperationCompletion({}, lro, writer, kOp, duration, interval, post);
    // The writer holds text back to align columns, so without the flush Lines() could miss the end
    // of the output.
    writer.Flush();
    return r;
  }
  // Splits what has gathered in out_ since it was last cleared. The final newline doesn't produce
  // an extra empty line.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(out_.str());
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  std::chrono::nanoseconds Elapsed() const { return now_ - start_; }

  std::unique_ptr<fakegw::Fixture> gw_;
  std::shared_ptr<client::Transport> channel_transport_;
  client::Clock::time_point start_, now_;
  std::ostringstream out_;
};

TEST_F(PollTest, ProgressLinesUntilDoneThenFollowUp) {
  // Five steps for five polls: no metadata, the same text twice, a number in place of text, then
  // done. The first prints nothing and the next three print a status line each.
  ASSERT_TRUE(gw_->SetScript(
      {{"GetOperation",
        json::array({NotDone(),
                     NotDone(StatusMeta("copying weights")),
                     NotDone(StatusMeta("copying weights")),
                     NotDone(StatusMeta(42)),
                     {{"reply",
                       {{"name", kOp},
                        {"done", true},
                        {"response", {{"@type", "type.googleapis.com/google.protobuf.Empty"}}}}}}})}}));
  int follow_ups = 0;
  auto r = Poll(1h, 1min, [&]() -> tlerror::Result<void> {
    ++follow_ups;
    return {};
  });
  ASSERT_TRUE(r) << r.error().text() << "\n" << out_.str();
  // The follow-up runs once, after completion, and not on each poll.
  EXPECT_EQ(follow_ups, 1);
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "Polling for operation operations/import-1 completion (max duration: 1h0m0s)...",
                         "Status: copying weights",
                         "Status: copying weights",  // every poll that finds the key
                         "Status: ",                 // not a string
                         "Operation operations/import-1 completed successfully",
                     }));
  // The first poll waits one interval.
  EXPECT_EQ(Elapsed(), 5min);
  auto calls = gw_->CallsTo("/google.longrunning.Operations/GetOperation");
  // The size is asserted before calls[0] is read, since an empty list has no first element.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0]["request"], json({{"name", kOp}}));
}

TEST_F(PollTest, EndsWithoutSuccess) {
  struct Case {
    std::string name;
    json steps;
    crud::postCompletionFunc post;
    std::chrono::nanoseconds duration;
    std::string error;
    std::vector<std::string> lines_after_header;
    std::size_t polls;
  };
  const json failed = {
      {"name", kOp}, {"done", true}, {"error", {{"code", 8}, {"message", "quota exceeded"}}}};
  const json done = {{"name", kOp}, {"done", true}};
  // The last step of a script repeats, so a single NotDone serves a whole run. With a 5 minute
  // limit the polls fall at 1, 2, 3 and 4 minutes; at 5 the limit wins over the tick, which gives
  // 4. A 3 minute limit gives 2 in the same way. An error ends polling even when done is absent,
  // and the success line is printed before a follow-up gets the chance to fail.
  const std::vector<Case> cases = {
      {"done and failed is failed",
       json::array({NotDone(), {{"reply", failed}}}),
       nullptr,
       1h,
       "operation operations/import-1 failed: quota exceeded",
       {},
       2},
      {"failed without done",
       json::array({{{"reply", {{"name", kOp}, {"error", {{"code", 2}, {"message", "boom"}}}}}}}),
       nullptr,
       1h,
       "operation operations/import-1 failed: boom",
       {},
       1},
      {"follow-up fails",
       json::array({{{"reply", done}}}),
       []() -> tlerror::Result<void> { return tlerror::Fail("model files are missing"); },
       1h,
       "error performing post-completion function: model files are missing",
       {"Operation operations/import-1 completed successfully"},
       1},
      {"limit: never done", json::array({NotDone()}), nullptr, 5min, "polling timed out after 5m0s", {}, 4},
      {"metadata of another type warns on every poll",
       json::array({NotDone({{"@type", "type.googleapis.com/google.protobuf.Duration"}, {"value", "1s"}})}),
       nullptr,
       3min,
       "polling timed out after 3m0s",
       {"Warning: Failed to unmarshal operation metadata: mismatched message type: got "
        "\"google.protobuf.Duration\", "
        "want \"google.protobuf.Struct\"",
        "Warning: Failed to unmarshal operation metadata: mismatched message type: got "
        "\"google.protobuf.Duration\", "
        "want \"google.protobuf.Struct\""},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so output and call log are emptied to keep the counts and lines
    // of one case out of the next.
    out_.str("");
    gw_->ClearLog();
    ASSERT_TRUE(gw_->SetScript({{"GetOperation", c.steps}}));
    auto r = Poll(c.duration, 1min, c.post);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
    auto lines = Lines();
    ASSERT_FALSE(lines.empty());
    // The header is skipped because its duration differs between cases. Stepping past begin()
    // needs at least one line, which the assertion above ensures.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), c.lines_after_header);
    EXPECT_EQ(gw_->CallsTo("GetOperation").size(), c.polls);
  }
}

TEST_F(PollTest, FailedCallsAreReportedAndThePollGoesOn) {
  ASSERT_TRUE(
      gw_->SetScript({{"GetOperation", json::array({{{"code", "UNAVAILABLE"}, {"message", "down"}},
                                                    {{"code", "UNAVAILABLE"}, {"message", "down"}},
                                                    {{"reply", {{"name", kOp}, {"done", true}}}}})}}));
  // Two failed calls and one good one make three polls, one minute apart, so a failed call neither
  // ends the polling nor shortens the wait.
  auto r = Poll(1h, 1min);
  ASSERT_TRUE(r) << r.error().text();
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  for (int i : {1, 2}) {
    EXPECT_TRUE(lines[i].starts_with("Error getting operation status: ")) << lines[i];
    EXPECT_NE(lines[i].find("down"), std::string::npos) << lines[i];
  }
  EXPECT_EQ(lines[3], "Operation operations/import-1 completed successfully");
  EXPECT_EQ(Elapsed(), 3min);
}

TEST_F(PollTest, SlowPollsAreFollowedAtOnceAndMissedTicksDropped) {
  ASSERT_TRUE(gw_->SetScript({{"GetOperation", json::array({NotDone()})}}));
  auto slow = std::make_shared<SlowTransport>(channel_transport_, &now_, 90s);
  auto r = Poll(10min, 1min, {}, slow);
  ASSERT_FALSE(r);
  // The sixth poll starts at 510 seconds and ends at 600, exactly the limit. A tick is pending by
  // then too, but the limit takes precedence and there is no seventh poll.
  EXPECT_EQ(r.error().text(), "polling timed out after 10m0s");
  std::vector<std::chrono::seconds> at;
  for (auto t : slow->poll_times) at.push_back(std::chrono::duration_cast<std::chrono::seconds>(t - start_));
  // Each poll takes 1.5 intervals: the tick that came meanwhile starts the next one at once.
  EXPECT_EQ(at, (std::vector<std::chrono::seconds>{60s, 150s, 240s, 330s, 420s, 510s}));
}

TEST_F(PollTest, RefusesAnIntervalThatIsNotPositive) {
  for (auto interval : {0s, -1s}) {
    auto r = Poll(1h, interval);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("must be greater than 0"), std::string::npos);
  }
  // The interval is rejected before the first request, so nothing reaches the gateway.
  EXPECT_TRUE(gw_->CallsTo("GetOperation").empty());
}

// WaitForCondition with checks that read a deployment from the local gateway, as the
// deployment commands' checks do.
TEST_F(PollTest, WaitForConditionOnADeployment) {
  auto gateway = client::NewGatewayClient(channel_transport_);
  const std::string name = "accounts/a/deployments/chat";
  auto deployment = [&](const char* state) { return json{{"reply", {{"name", name}, {"state", state}}}}; };
  // Ready: done; failed: the check's own error; gone: done for a deletion.
  auto ready_check = [&]() -> tlerror::Result<bool> {
    gateway::GetDeploymentRequest req;
    req.set_name(name);
    auto d = gateway.Call<gateway::Deployment>(req);
    // A failed call ends the wait with its own error, unlike in the operation poller, which
    // reports it and goes on.
    if (!d) return std::unexpected(d.error());
    if (d->state() == gateway::Deployment::FAILED) return tlerror::Fail("deployment failed");
    return d->state() == gateway::Deployment::READY;
  };
  auto deleted_check = [&]() -> tlerror::Result<bool> {
    gateway::GetDeploymentRequest req;
    req.set_name(name);
    auto d = gateway.Call<gateway::Deployment>(req);
    // Code 5 is gRPC's NOT_FOUND. It has to be tested before the general error branch, which would
    // otherwise report a finished deletion as a failure.
    if (!d && d.error().code() == 5) return true;
    if (!d) return std::unexpected(d.error());
    return false;
  };
  struct Case {
    std::string name;
    json steps;
    std::function<tlerror::Result<bool>()> check;
    std::chrono::nanoseconds timeout;
    std::string error;  // empty: success
    std::size_t calls;
    std::chrono::nanoseconds elapsed;
  };
  // The first check runs at once and the next ones follow 6 seconds apart, so three checks take 12
  // seconds and not 18. With a 30 second limit the checks fall at 0, 6, 12, 18 and 24, and at 30
  // the wait times out after 5 calls. The operation poller differs in that it waits one interval
  // first.
  const std::vector<Case> cases = {
      {"ready on the third check",
       json::array({deployment("CREATING"), deployment("CREATING"), deployment("READY")}), ready_check, 1h,
       "", 3, 12s},
      {"failure state", json::array({deployment("CREATING"), deployment("FAILED")}), ready_check, 1h,
       "deployment failed", 2, 6s},
      {"time limit", json::array({deployment("CREATING")}), ready_check, 30s,
       "timed out waiting (30s) for the operation to complete", 5, 30s},
      {"deleted once not found", json::array({deployment("DELETING"), {{"code", "NOT_FOUND"}}}),
       deleted_check, 1h, "", 2, 6s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gw_->ClearLog();
    ASSERT_TRUE(gw_->SetScript({{"GetDeployment", c.steps}}));
    // The fake clock runs on from case to case, so each one measures from its own start.
    start_ = now_;
    // No interval is given, so the elapsed times in the table also pin down the default spacing.
    auto r = crud::WaitForCondition({}, c.check, crud::WithTimeout(c.timeout));
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().text();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), c.error);
    }
    EXPECT_EQ(gw_->CallsTo("GetDeployment").size(), c.calls);
    EXPECT_EQ(Elapsed(), c.elapsed);
  }
}

}  // namespace
