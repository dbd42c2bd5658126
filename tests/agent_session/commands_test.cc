// The session commands, run in process as the executable runs them, against our own
// agent-session server.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <streambuf>
#include <thread>

#include "pkg/cli/io.h"
#include "pkg/cmds/agent_session.h"
#include "pkg/cmds/root.h"
#include "steward_server.h"

namespace agent_session_test {
namespace {

namespace fs = std::filesystem;

// Standard output that another thread may watch while a command writes to it.
class WatchedBuf : public std::streambuf {
 public:
  // Returns a copy made under the lock, so the caller holds a fixed snapshot while the command
  // goes on writing.
  std::string Text() {
    std::lock_guard lock(mu_);
    return text_;
  }
  // Waits until the text holds `s`; false after a generous bound (a hung test, not a slow machine).
  bool WaitFor(const std::string& s) {
    std::unique_lock lock(mu_);
    // The predicate is tested before the first wait, so text written before the call counts too.
    // It searches the whole text, so it does not matter in how many pieces `s` was written.
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return text_.find(s) != std::string::npos; });
  }

 protected:
  // The buffer sets up no put area, so single characters arrive here. They go through xsputn to
  // get the same locking and wake-up as whole blocks.
  int_type overflow(int_type ch) override {
    if (ch != traits_type::eof()) {
      char c = static_cast<char>(ch);
      xsputn(&c, 1);
    }
    return ch;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    {
      std::lock_guard lock(mu_);
      text_.append(s, static_cast<size_t>(n));
    }
    // Notifies after the lock is released, so that a woken waiter can take the mutex at once.
    cv_.notify_all();
    // Reporting all n characters as written keeps the stream from setting its bad bit.
    return n;
  }

 private:
  // Guards text_, which the command's thread appends to and the test's thread reads.
  std::mutex mu_;
  std::condition_variable cv_;
  std::string text_;
};

// What one command left behind. When the caller passed its own output stream, out stays empty.
struct CliRun {
  int status = 0;
  std::string out;
  std::string err;
};

constexpr std::int64_t kTs = 1700000000000;  // 2023-11-14 22:13:20 UTC
// The text of kTs in UTC. It holds only while TZ is UTC, and the two constants must change
// together.
constexpr const char* kTime = "2023-11-14 22:13:20";

// Builds one line of the event stream: compact JSON and a line feed. Without a group the key is
// missing, while an empty group is sent as "", so tests can tell the two cases apart. The JSON
// library sorts the keys, so each line starts with "content".
std::string Event(std::string type, std::string content, std::optional<std::string> group = std::nullopt) {
  nlohmann::json j = {{"timestamp", kTs}, {"type", type}, {"content", content}, {"index", nullptr}};
  if (group) j["group"] = *group;
  return j.dump() + "\n";
}

class SessionCmdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/agent-session-home-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    // A fresh home directory keeps the commands away from any key stored on the machine that runs
    // the tests.
    setenv("HOME", home_.c_str(), 1);
    setenv("STEWARD_URL", server_.url().c_str(), 1);
    unsetenv("STEWARD_AUTH_PASSWORD");
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the new TZ value before times are formatted.
    tzset();
    // Replaces the update check with one that does nothing and keeps the earlier one, so that
    // TearDown can put it back.
    old_check_ = cmds::SwapUpdateCheckForTesting([](cmds::cmdExec&) {});
  }
  void TearDown() override {
    cmds::SwapUpdateCheckForTesting(old_check_);
    unsetenv("STEWARD_URL");
    std::error_code ec;
    // The overload with an error code is used so that a failed removal does not throw out of
    // TearDown.
    fs::remove_all(home_, ec);
  }

  // A command line of the session group with an API key and an account.
  static std::vector<std::string> Line(std::vector<std::string> words) {
    std::vector<std::string> args = {"session"};
    args.insert(args.end(), words.begin(), words.end());
    // The flags follow the words: Line({"get", "abc"}) gives "session get abc --api-key key-1 -a
    // acct-1".
    for (const char* a : {"--api-key", "key-1", "-a", "acct-1"}) args.emplace_back(a);
    return args;
  }

  // Runs the command on the calling thread and returns when it has finished. Standard input is
  // empty. With `out` given, the output can be watched from another thread while the command is
  // still running.
  CliRun Cli(const std::vector<std::string>& args, std::ostream* out = nullptr) {
    std::ostringstream own_out, err;
    std::istringstream in;
    std::ostream& o = out ? *out : own_out;
    CliRun r;
    r.status = cmds::RunCli(args, cli::IO{o, err, in});
    r.out = out ? "" : own_out.str();
    r.err = err.str();
    return r;
  }
  CliRun Session(std::vector<std::string> words) { return Cli(Line(std::move(words))); }

  // The expected request path for the account that Line adds and the scope used when no --scope is
  // given. `rest` is appended as it stands, so it must already be percent-encoded.
  static std::string Sessions(const std::string& rest = "") {
    return "/v1/scopes/optimize/accounts/acct-1/sessions" + rest;
  }

  // Each test gets a new fixture object and with it a new server, so Seen() starts out empty.
  StewardServer server_;
  std::string home_;
  std::function<void(cmds::cmdExec&)> old_check_;
};

// The line feed after the message is part of the search, so a longer message with the same
// beginning does not match. `run` is expanded at each use: a call passed here executes the command
// every time, so store the result first where the number of requests matters.
#define EXPECT_FAILS_WITH(run, message)                                                                 \
  do {                                                                                                  \
    EXPECT_EQ((run).status, 1);                                                                         \
    EXPECT_NE((run).err.find(std::string("Failed to execute: ") + (message) + "\n"), std::string::npos) \
        << (run).err;                                                                                   \
  } while (0)

TEST_F(SessionCmdTest, GetPrintsThePresentFields) {
  // Null, missing and empty fields print no line. A "sessions/" prefix is dropped from the
  // argument, so "sessions/" alone leaves an empty ID and an empty last segment. The ID is printed
  // as typed, while the path carries it escaped.
  struct Case {
    std::string arg, body, target, out;
  } cases[] = {
      {"abc123",
       R"({"name":"tune","status_code":"RUNNING","visibility":"PRIVATE","access":"OWNER","status_details":"step 2\nof 3"})",
       Sessions("/abc123"),
       "Session ID:  abc123\nName:        tune\nStatus:      RUNNING\nVisibility:  PRIVATE\nAccess:      "
       "OWNER\n"
       "Details:\nstep 2\nof 3\n"},
      {"sessions/abc123", R"({"status_code":"DONE","status_details":"","name":null})", Sessions("/abc123"),
       "Session ID:  abc123\nStatus:      DONE\n"},
      {"a/b c", R"({"status_code":"DONE"})", Sessions("/a%2Fb%20c"),
       "Session ID:  a/b c\nStatus:      DONE\n"},
      {"sessions/", R"({"status_code":"DONE"})", Sessions("/"), "Session ID:  \nStatus:      DONE\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    server_.Answer({.body = c.body});
    CliRun r = Session({"get", c.arg, "--scope", "optimize"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    ASSERT_FALSE(server_.Seen().empty());
    EXPECT_EQ(server_.Seen().back().method, "GET");
    EXPECT_EQ(server_.Seen().back().target, c.target);
  }
}

// Also covers the other spellings "sessions" and "ls". In a path the space becomes %20, not the
// "+" of a form body.
TEST_F(SessionCmdTest, ScopeFlagNamesThePathSegment) {
  server_.Answer({.body = R"({"sessions":[]})"});
  CliRun r = Cli({"sessions", "ls", "--scope", "train ing", "--api-key", "k", "-a", "acct-1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(server_.Seen().back().target, "/v1/scopes/train%20ing/accounts/acct-1/sessions");
}

TEST_F(SessionCmdTest, FailuresNameTheOperationStatusAndBody) {
  // Three kinds of failure are mixed here: a status other than 200 is reported with its raw body,
  // a 200 without a JSON type counts as no data, and a JSON 200 with a field of the wrong type
  // gives the decoding error.
  struct Case {
    std::vector<std::string> words;
    Reply reply;
    std::string message;
  } cases[] = {
      {{"get", "abc"},
       {.status = 404, .body = R"({"detail":"Not Found"})"},
       R"(failed to get session: HTTP 404: {"detail":"Not Found"})"},
      {{"get", "abc"}, {.content_type = "text/plain", .body = "hello"}, "no session data received"},
      {{"list"},
       {.status = 500, .content_type = "text/plain", .body = "boom"},
       "failed to list sessions: HTTP 500: boom"},
      {{"create", "-n", "go"},
       {.status = 422, .body = R"({"detail":[{"loc":["body","instruction"],"msg":"too short","type":"x"}]})"},
       R"(failed to create session: HTTP 422: {"detail":[{"loc":["body","instruction"],"msg":"too short","type":"x"}]})"},
      {{"create", "-n", "go"}, {.content_type = "text/plain", .body = "ok"}, "no response data received"},
      {{"update", "abc", "-n", "yes"},
       {.status = 409, .content_type = "text/plain", .body = "not waiting"},
       "failed to update session: HTTP 409: not waiting"},
      {{"cancel", "abc"},
       {.status = 404, .content_type = "text/plain", .body = "gone"},
       "failed to cancel session: HTTP 404: gone"},
      {{"delete", "abc"},
       {.status = 404, .body = R"({"detail":"Session not found"})"},
       R"(failed to delete session: HTTP 404: {"detail":"Session not found"})"},
      {{"get", "abc"}, {.body = R"({"status_code":1})"}, "failed to get session: field status_code: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    server_.Answer(c.reply);
    CliRun r = Session(c.words);
    EXPECT_EQ(r.status, 1);
    // Looks only for the beginning of the message, because the decoding error in the last row goes
    // on after "field status_code: ".
    EXPECT_NE(r.err.find("Failed to execute: " + c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(SessionCmdTest, ListPrintsATableOrNoSessions) {
  server_.Answer({.body = R"({"sessions":[
      {"id":"s-1","name":"first run","status_code":"RUNNING","visibility":"PRIVATE"},
      {"id":"session-two","name":null,"status_code":"WAITING_FOR_USER"}]})"});
  // Each column is as wide as its longest cell plus two spaces: "session-two" has 11 characters,
  // so NAME starts after 13. The padding stays even when the last cell is empty, hence the two
  // spaces that end the last row.
  const std::string table =
      "ID           NAME       STATUS            VISIBILITY\n"
      "--           ----       ------            ----------\n"
      "s-1          first run  RUNNING           PRIVATE\n"
      "session-two             WAITING_FOR_USER  \n";
  CliRun r = Session({"ls"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, table);
  EXPECT_EQ(server_.Seen().back().target, Sessions());
  // The output flag changes nothing.
  r = Session({"list", "-o", "json"});
  EXPECT_EQ(r.out, table);
  (void)Session({"list", "-o", "text"});

  // An empty list and a missing one read the same and are no error.
  for (const char* body : {R"({"sessions":[]})", "{}"}) {
    server_.Answer({.body = body});
    r = Session({"list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "No sessions found.\n");
  }
  // The body does hold a session, but as text/plain it is not decoded. Unlike get, list then
  // reports an empty result.
  server_.Answer({.content_type = "text/plain", .body = R"({"sessions":[{"id":"x","status_code":"y"}]})"});
  EXPECT_EQ(Session({"list"}).out, "No sessions found.\n");
}

TEST_F(SessionCmdTest, CreateUpdateCancelDeleteSendAndReport) {
  server_.Answer({.body = R"({"session":"s-9","name":"my session","status":"ok"})"});
  // The body column is the raw form text. Cancel and delete send none, and the "sessions/" prefix
  // of the update argument must be gone from both the path and the printed ID.
  struct Case {
    std::vector<std::string> words;
    std::string method, target, body, out;
  } cases[] = {
      {{"create", "--instruction", "Fine-tune my model"},
       "POST",
       Sessions(),
       "instruction=Fine-tune+my+model",
       "Session ID: s-9\nName:       my session\n"},
      {{"update", "sessions/s-9", "-n", "Use learning rate 1e-4"},
       "POST",
       Sessions("/s-9"),
       "instruction=Use+learning+rate+1e-4",
       "Session s-9 updated successfully.\n"},
      {{"cancel", "s-9"}, "POST", Sessions("/s-9/cancel"), "", "Session s-9 cancelled successfully.\n"},
      {{"delete", "s-9"}, "DELETE", Sessions("/s-9"), "", "Session s-9 deleted successfully.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0]);
    CliRun r = Session(c.words);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    auto seen = server_.Seen().back();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.target, c.target);
    EXPECT_EQ(seen.body, c.body);
  }
  // A null name drops the Name line and leaves the ID line alone.
  server_.Answer({.body = R"({"session":"s-10","name":null})"});
  EXPECT_EQ(Session({"create", "-n", "x"}).out, "Session ID: s-10\n");
}

TEST_F(SessionCmdTest, RefusedBeforeAnythingIsSent) {
  // The rows fail at different stages: the command line itself, the empty instruction, and the
  // client's check of path segments. "--instruction=" sets the flag to an empty value, so it gets
  // another message than a flag left out. For "sessions/." the prefix is removed first, and the
  // "." that remains is refused.
  struct Case {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{"create", "-n", ""}, "instruction is required"},
      {{"update", "abc", "--instruction="}, "instruction is required"},
      {{"create"}, "required flag(s) \"instruction\" not set"},
      {{"get"}, "accepts 1 arg(s), received 0"},
      {{"events", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"get", ".."}, R"(failed to get session: invalid session "..": "." and ".." are not allowed)"},
      {{"delete", "sessions/."},
       R"(failed to delete session: invalid session ".": "." and ".." are not allowed)"},
      {{"events", ".."},
       R"(failed to get session events: invalid session "..": "." and ".." are not allowed)"},
      {{"list", "--scope", ".."},
       R"(failed to list sessions: invalid scope "..": "." and ".." are not allowed)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_FAILS_WITH(Session(c.words), c.message);
  }
  // An account of ".." is refused the same way.
  CliRun r = Cli({"session", "list", "--api-key", "k", "-a", ".."});
  EXPECT_FAILS_WITH(r, R"(failed to list sessions: invalid account "..": "." and ".." are not allowed)");
  // One check covers all the runs above, as the server's list is never reset in between.
  EXPECT_TRUE(server_.Seen().empty());
}

TEST_F(SessionCmdTest, CreateDryRunSendsNothing) {
  CliRun r = Session({"create", "-n", "Fine-tune", "--dry-run"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(server_.Seen().empty());
  // The switch is shared by every run in this process: turn it off again.
  server_.Answer({.body = R"({"session":"s"})"});
  EXPECT_EQ(Session({"create", "-n", "x", "--dry-run=false"}).status, 0);
  // A count of exactly one shows both that the dry run sent nothing and that the switch is off
  // again.
  EXPECT_EQ(server_.Seen().size(), 1u);
}

TEST_F(SessionCmdTest, CredentialsAndTheAuthorizationHeader) {
  server_.Answer({.body = R"({"sessions":[]})"});
  ASSERT_EQ(Session({"list"}).status, 0);
  EXPECT_EQ(server_.Seen().back().Header("Authorization"), "Bearer key-1");

  setenv("STEWARD_AUTH_PASSWORD", "s3cret", 1);
  ASSERT_EQ(Session({"list"}).status, 0);
  // "admin:s3cret" is twelve bytes, four full groups of three, so its base64 form has no padding.
  EXPECT_EQ(server_.Seen().back().Header("Authorization"), "Basic YWRtaW46czNjcmV0, Bearer key-1");
  // Has to go before the next part, which expects the bearer part alone.
  unsetenv("STEWARD_AUTH_PASSWORD");

  // Without --api-key and without a sign-in, the stored key is used.
  fs::create_directories(fs::path(home_) / ".tessaline");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the command reads it.
  std::ofstream(fs::path(home_) / ".tessaline" / "auth.ini") << "api_key = stored-key\n";
  ASSERT_EQ(Cli({"session", "list", "-a", "acct-1"}).status, 0);
  EXPECT_EQ(server_.Seen().back().Header("Authorization"), "Bearer stored-key");

  fs::remove(fs::path(home_) / ".tessaline" / "auth.ini");
  // Earlier runs in this test did reach the server, so the check below compares counts instead of
  // expecting an empty list.
  size_t before = server_.Seen().size();
  CliRun r = Cli({"session", "list", "-a", "acct-1"});
  EXPECT_FAILS_WITH(
      r,
      "steward authentication requires `--api-key`, `tessctl set-api-key`, or `tessctl signin`: "
      "not signed in, run `tessctl signin` first");
  EXPECT_EQ(server_.Seen().size(), before);
}

TEST_F(SessionCmdTest, PlainHttpToAnotherHostIsRefused) {
  // Overrides the test server's address from SetUp. The refusal must name this URL but never the
  // API key.
  setenv("STEWARD_URL", "http://steward.example.com/", 1);
  CliRun r = Session({"get", "abc"});
  EXPECT_FAILS_WITH(r,
                    "steward URL http://steward.example.com/ must use https (plain http is allowed only to a "
                    "loopback host)");
  EXPECT_EQ(r.err.find("key-1"), std::string::npos);
}

TEST_F(SessionCmdTest, EventStreamRules) {
  // Some rows cut or patch a line by hand. Inserting at size() - 1 puts "\r" just before the line
  // feed, and a substr of that length drops the line feed. Splitting after 10 bytes cuts right
  // behind the key in {"content". The index 4294967296 is 2^32, one more than the largest unsigned
  // 32-bit number.
  struct Case {
    std::string name;
    std::vector<std::string> lines;  // one chunk each
    bool wait;
    std::string out;
    std::string err = "";  // a substring of standard error
  } cases[] = {
      {"heartbeat ends a run without --wait",
       {Event("step", "one"), Event("heartbeat", ""), Event("step", "two")},
       false,
       fmt::format("[{0}] step: one\n", kTime)},
      {"heartbeat is ignored with --wait",
       {Event("step", "one"), Event("heartbeat", ""), Event("step", "two")},
       true,
       fmt::format("[{0}] step: one\n[{0}] step: two\n", kTime)},
      {"done ends the stream even when more follows",
       {Event("step", "one"), Event("done", "COMPLETED"), Event("step", "two")},
       true,
       fmt::format("[{0}] step: one\n[done] session status: COMPLETED\n", kTime)},
      {"an error event does not end it",
       {Event("error", "tool failed"), Event("step", "retry")},
       false,
       fmt::format("[{0}] ERROR: tool failed\n[{0}] step: retry\n", kTime)},
      {"group labels",
       {Event("tool", "a", "plan"), Event("tool", "b", ""), Event("tool", "c")},
       false,
       fmt::format("[{0}] plan/tool: a\n[{0}] tool: b\n[{0}] tool: c\n", kTime)},
      {"kinds match exactly",
       {Event("Done", "x"), Event("HEARTBEAT", "y")},
       false,
       fmt::format("[{0}] Done: x\n[{0}] HEARTBEAT: y\n", kTime)},
      {"unreadable lines warn and reading goes on",
       {"not json\n",
        R"({"timestamp":"soon","type":"step"})"
        "\n",
        Event("step", "after")},
       false,
       fmt::format("[{0}] step: after\n", kTime),
       "warning: failed to parse event: not json\n"},
      {"carriage returns, empty lines and a last line without a line feed",
       {"\n", "\r\n", Event("step", "crlf").insert(Event("step", "crlf").size() - 1, "\r"),
        Event("step", "last").substr(0, Event("step", "last").size() - 1)},
       false,
       fmt::format("[{0}] step: crlf\n[{0}] step: last\n", kTime)},
      {"lines split across chunks",
       {Event("step", "split").substr(0, 10), Event("step", "split").substr(10)},
       false,
       fmt::format("[{0}] step: split\n", kTime)},
      {"events go through the shared writer: a tab holds a line until the next one without",
       {Event("step", "a\tb"), Event("step", "c")},
       false,
       fmt::format("[{0}] step: a  b\n[{0}] step: c\n", kTime)},
      {"an index out of range is unreadable",
       {R"({"timestamp":1,"type":"step","index":4294967296})"
        "\n",
        Event("step", "ok")},
       false,
       fmt::format("[{0}] step: ok\n", kTime),
       "warning: failed to parse event: "},
      {"a stream that simply ends", {Event("step", "one")}, true, fmt::format("[{0}] step: one\n", kTime)},
      {"an empty stream", {}, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StreamStep> steps;
    // Each string is a write of its own, so a row also fixes where the stream is cut into pieces.
    for (const auto& l : c.lines) steps.push_back(Write(l));
    server_.Stream(steps);
    std::vector<std::string> words = {"events", "sessions/s-1"};
    if (c.wait) words.push_back("--wait");
    CliRun r = Session(words);
    // Unreadable lines and error events leave the exit status at 0; they are not failures of the
    // command.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    // An empty `err` means that standard error is not checked for that row.
    if (!c.err.empty()) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // The whole target is compared, so the command must not add a query such as an offset.
    EXPECT_EQ(server_.Seen().back().target, Sessions("/s-1/events"));
    // Without a Content-Type the client sent no body.
    EXPECT_FALSE(server_.Seen().back().HasHeader("Content-Type"));
  }
}

TEST_F(SessionCmdTest, EventsPrintAsTheyArrive) {
  std::string second = Event("step", "two");
  // The first write holds one whole event and the first 7 bytes of the next, {"conte. The whole
  // event must be printed even though the rest of the data is held back until Release().
  server_.Stream({Write(Event("step", "one") + second.substr(0, 7)), Pause(), Write(second.substr(7)),
                  Write(Event("done", "COMPLETED"))});
  WatchedBuf buf;
  std::ostream out(&buf);
  CliRun r;
  // The command blocks while the stream is paused, so it needs its own thread. `r` is written
  // there and may be read only after join().
  std::thread cli([&] { r = Cli(Line({"events", "s-1", "-w"}), &out); });
  const std::string first = fmt::format("[{}] step: one\n", kTime);
  // The result is only stored here. A failing ASSERT would leave the test while the thread is
  // still joinable, and destroying such a thread ends the whole process.
  bool seen = buf.WaitFor(first);
  // The stream is paused: the first event is out, the second not yet.
  std::string so_far = buf.Text();
  // Comes after the snapshot, since from here on the second event may be printed at any moment. It
  // must run even if the wait failed, or the command could not finish and join() would hang.
  server_.Release();
  cli.join();
  ASSERT_TRUE(seen);
  EXPECT_EQ(so_far, first);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(buf.Text(), fmt::format("{}[{}] step: two\n[done] session status: COMPLETED\n", first, kTime));
}

TEST_F(SessionCmdTest, EventLinesUpToTheBufferSize) {
  // 1,048,576 bytes, the limit for a line together with its line feed.
  constexpr size_t kBuffer = 1 << 20;
  // An event line of exactly n bytes, line feed not counted.
  auto line_of = [](size_t n) {
    std::string base = Event("step", "");
    // base ends in a line feed that n does not count. An empty step event has 67 bytes, so
    // line_of(100) adds 33 times "x", a character that JSON does not escape. n must not be smaller
    // than those 67 bytes, or the unsigned subtraction wraps around.
    size_t pad = n - (base.size() - 1);
    return Event("step", std::string(pad, 'x'));
  };
  ASSERT_EQ(line_of(kBuffer - 1).size(), kBuffer);

  // The line and its line feed fill the buffer exactly: it is read.
  server_.Stream({Write(line_of(kBuffer - 1)), Write(Event("done", "OK"))});
  CliRun r = Session({"events", "s-1"});
  // The error text is cut short so that a failure does not print a megabyte.
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
  EXPECT_TRUE(r.out.ends_with("[done] session status: OK\n"));
  // Checks the length instead of the text: the time and type prefix, the padding, one line feed
  // and the closing status line. A long line that was cut would come out shorter.
  EXPECT_EQ(r.out.size(), fmt::format("[{}] step: ", kTime).size() +
                              (kBuffer - 1 - (Event("step", "").size() - 1)) + 1 +
                              std::string("[done] session status: OK\n").size());

  // One byte more does not fit.
  for (size_t n : {kBuffer, kBuffer + 5}) {
    // With n equal to kBuffer the line feed no longer fits. The event before it stays printed, and
    // the done event after it is not reached.
    server_.Stream({Write(Event("step", "before")), Write(line_of(n)), Write(Event("done", "OK"))});
    r = Session({"events", "s-1"});
    EXPECT_FAILS_WITH(r, "error reading event stream: token too long");
    EXPECT_EQ(r.out, fmt::format("[{}] step: before\n", kTime));
  }
}

TEST_F(SessionCmdTest, EventStreamBrokenOff) {
  // A connection that breaks is a failure, unlike a stream that simply ends. What was printed
  // before the break remains.
  server_.Stream({Write(Event("step", "one")), Break()});
  CliRun r = Session({"events", "s-1", "--wait"});
  EXPECT_EQ(r.status, 1);
  // The text after the colon comes from the transport and is not fixed, so only the beginning is
  // compared.
  EXPECT_NE(r.err.find("Failed to execute: error reading event stream: "), std::string::npos) << r.err;
  EXPECT_EQ(r.out, fmt::format("[{}] step: one\n", kTime));

  // Broken off after the head, before any event: still a failed read of the stream.
  server_.Stream({Break()});
  r = Session({"events", "s-1", "--wait"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Failed to execute: error reading event stream: "), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(SessionCmdTest, EventStreamErrorReplyShowsOneReadOfTheBody) {
  // 3013 bytes in all: 11 before the e's, 3000 of them and 2 after. That is well above the 1024
  // that may be shown.
  std::string body = R"({"detail":")" + std::string(3000, 'e') + R"("})";
  server_.Answer({.status = 404, .body = body});
  CliRun r = Session({"events", "s-1"});
  EXPECT_EQ(r.status, 1);
  const std::string prefix = "Failed to execute: failed to get session events: HTTP 404: ";
  auto at = r.err.find(prefix);
  ASSERT_NE(at, std::string::npos) << r.err;
  // Takes everything up to the end of standard error, so the message must be the last thing
  // written there.
  std::string shown = r.err.substr(at + prefix.size());
  shown.pop_back();  // the logger's line end
  EXPECT_FALSE(shown.empty());
  // One read may return fewer bytes than asked for, so the test accepts any length from 1 to 1024,
  // provided the text is the start of the body.
  EXPECT_LE(shown.size(), 1024u);
  EXPECT_TRUE(body.starts_with(shown));

  // With an empty body the message ends right after the colon and space.
  server_.Answer({.status = 403, .content_type = "text/plain", .body = ""});
  EXPECT_FAILS_WITH(Session({"events", "s-1"}), "failed to get session events: HTTP 403: ");
}

// Needs neither the server nor a home directory, so it does without the fixture and sets the time
// zone itself.
TEST(SessionEventTest, TimesAreLocal) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(cmds::FormatEventTime(kTs), kTime);
  EXPECT_EQ(cmds::FormatEventTime(0), "1970-01-01 00:00:00");
  // One millisecond before the epoch belongs to the second before it. Plain integer division would
  // give -1 / 1000 = 0 and print 1970-01-01 00:00:00.
  EXPECT_EQ(cmds::FormatEventTime(-1), "1969-12-31 23:59:59");
  setenv("TZ", "XST-5:30", 1);  // five and a half hours east of UTC, no tz database needed
  tzset();
  // 22:13:20 plus 5:30 passes midnight and gives 03:43:20 on the next day. The extra 999
  // milliseconds are dropped, not rounded up to :21.
  EXPECT_EQ(cmds::FormatEventTime(kTs + 999), "2023-11-15 03:43:20");
  // The time zone is shared by the whole process, so it is set back to the one kTime stands for.
  setenv("TZ", "UTC", 1);
  tzset();
}

}  // namespace
}  // namespace agent_session_test
