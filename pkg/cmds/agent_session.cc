/*
 * Builds the `session` command group and runs its subcommands against the Steward HTTP service. A
 * command body normalises the session argument, gets a client from createStewardClient (URL, then
 * bearer token, then header) and passes the reply through Checked, which turns a transport error
 * or a non-200 status into one error. The events command instead hands EventStreamPrinter's
 * callbacks to the raw client: the head callback stores the status, the chunk callback splits
 * lines and prints events, and the command then reads the printer's state to decide the outcome. A
 * static initializer at the end hooks the group into the root command.
 */
#include "pkg/cmds/agent_session.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <ostream>

#include "build_config.h"
#include "pkg/cmds/credentials.h"
#include "pkg/cmds/root.h"
#include "pkg/httpc/httpc.h"
#include "pkg/term/tabwriter.h"

namespace cmds {
namespace {

using generated::HttpResponse;

// 1,048,576 bytes. The test in Chunk uses >=, so the longest line accepted is 1,048,575 bytes,
// which leaves one for its line feed.
constexpr std::size_t kMaxEventLine = 1 << 20;
// An error reply of the event stream is shown from one read of at most this much.
constexpr std::size_t kEventErrorPeek = 1024;

// Every 3 input bytes, or part of 3, give 4 characters, and EVP_EncodeBlock also writes a
// terminating NUL, hence the + 1. For 8 bytes: (8 + 2) / 3 = 3 groups, 12 characters, a buffer of
// 13.
std::string Base64(std::string_view in) {
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  // The returned count leaves out the NUL, so this cuts the string to the encoded text alone.
  out.resize(static_cast<size_t>(n));
  return out;
}

// Unset and empty look the same to callers, so both lead to the build's default. The null test
// matters because a std::string must not be built from a null pointer.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// "sessions/<id>" addresses the same session as "<id>".
std::string SessionID(const std::string& arg) {
  constexpr std::string_view kPrefix = "sessions/";
  // Strips one leading prefix only: "sessions/abc" gives "abc", and "abc" passes through
  // unchanged.
  return arg.starts_with(kPrefix) ? arg.substr(kPrefix.size()) : arg;
}

// Returns the place where the parsed value will be, not the value. Command bodies capture this
// pointer and read it when they run; copying the string while the tree is being built would freeze
// the default.
std::string* ScopeFlag(cli::Command& cmd) {
  return cmd.Flags().String("scope", "", "optimize", "Steward scope");
}

// Always a failure, for example "failed to get session: HTTP 404: <body>". Checked takes the error
// out of it to fit its own result type.
tlerror::Result<void> HttpFailure(std::string_view what, int status, std::string_view body) {
  return tlerror::Failf("failed to {}: HTTP {}: {}", what, status, body);
}

// Reads the event stream as it arrives: one line at a time in a buffer of fixed size,
// each event written out at once.
class EventStreamPrinter {
 public:
  // Keeps references, so exec and cmd must outlive the printer. The reserve covers the longest
  // line Chunk lets through, so line_ doesn't reallocate while a line grows.
  EventStreamPrinter(cmdExec& exec, cli::Command& cmd, bool wait) : exec_(exec), cmd_(cmd), wait_(wait) {
    line_.reserve(kMaxEventLine);
  }

  // Both callbacks capture this: the printer must stay in place and alive until the request
  // returns. The head callback succeeds for any status, so that the body of an error reply still
  // reaches Chunk and can be quoted in the message.
  generated::BodyStream Stream() {
    return generated::BodyStream{
        .head = [this](const HttpResponse& head) -> tlerror::Result<void> {
          status_ = head.status;
          return {};
        },
        .chunk = [this](std::string_view chunk) { return Chunk(chunk); },
    };
  }

  int status() const { return status_; }
  bool stopped() const { return stopped_; }
  const std::string& error_text() const { return error_text_; }
  const std::optional<tlerror::Error>& read_error() const { return read_error_; }

  // The body ended: its last line counts even without a line feed.
  void Finish() {
    // Skips the body of an error reply and anything left after a stop. Line empties the buffer, so
    // a body that ended in a line feed, or a second call, adds nothing.
    if (status_ == 200 && !stopped_ && !line_.empty()) Line();
  }

 private:
  // The failure returned here is how a callback ends the transfer early, even after a normal
  // "done". The caller must therefore look at stopped() before it treats a failed request as an
  // error.
  tlerror::Result<void> Stop() {
    stopped_ = true;
    return tlerror::Fail("event stream closed by the reader");
  }

  // Chunk borders have nothing to do with line borders. If one chunk holds a whole line and the
  // first 5 bytes of the next, the first line is handled at once and the 5 bytes wait in line_ for
  // the following call.
  tlerror::Result<void> Chunk(std::string_view chunk) {
    if (stopped_) return Stop();
    if (status_ != 200) {
      // substr clamps to the chunk's length, so a short error body needs no check of its own.
      error_text_.assign(chunk.substr(0, kEventErrorPeek));
      return Stop();
    }
    while (!chunk.empty()) {
      auto lf = chunk.find('\n');
      // Without a line feed lf is npos, and the piece is the whole rest of the chunk.
      std::string_view piece = chunk.substr(0, lf);
      // A line and its line feed must fit in the buffer.
      if (line_.size() + piece.size() >= kMaxEventLine) {
        // Kept in a member as well as returned, so that the command can tell an overlong line from
        // a transport failure.
        read_error_ = tlerror::Error("token too long");
        return std::unexpected(*read_error_);
      }
      line_.append(piece);
      if (lf == std::string_view::npos) break;
      // Drops the piece and its line feed, which is why line_ never contains one.
      chunk.remove_prefix(lf + 1);
      Line();
      // Anything behind the stopping event in the same chunk is discarded.
      if (stopped_) return Stop();
    }
    return {};
  }

  // Strips one carriage return, so CRLF streams work, and skips blank lines. The view points into
  // line_, so the clear has to come after Event.
  void Line() {
    std::string_view line = line_;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) Event(line);
    line_.clear();
  }

  // A line that cannot be decoded costs a warning on the error stream, not the whole stream: later
  // events are still printed.
  void Event(std::string_view line) {
    auto ev = DecodeSessionEvent(line);
    if (!ev) {
      cmd_.ErrOrStderr() << "warning: failed to parse event: " << line << "\n";
      return;
    }
    // Event returns nothing; it only sets stopped_, and Chunk tests that flag after each line to
    // end the transfer.
    if (ev->type == "done") {
      Write(fmt::format("[done] session status: {}\n", ev->content));
      stopped_ = true;
    } else if (ev->type == "error") {
      // An error event is printed like the others and does not end the stream.
      Write(fmt::format("[{}] ERROR: {}\n", FormatEventTime(ev->timestamp), ev->content));
    } else if (ev->type == "heartbeat") {
      // Without --wait a heartbeat means the service has caught up.
      if (!wait_) stopped_ = true;
    } else {
      // Group "build" with type "log" gives "build/log"; an absent or empty group gives just
      // "log".
      std::string label = ev->group && !ev->group->empty() ? *ev->group + "/" + ev->type : ev->type;
      Write(fmt::format("[{}] {}: {}\n", FormatEventTime(ev->timestamp), label, ev->content));
    }
  }

  void Write(std::string_view text) {
    exec_.writer.Write(text);
    cmd_.OutOrStdout().flush();
  }

  cmdExec& exec_;
  cli::Command& cmd_;
  bool wait_;
  // Stays 0 until a response head arrives, so 0 after a failed request means there was no reply at
  // all.
  int status_ = 0;
  // Never reset: once true, Chunk refuses further data and Finish does nothing.
  bool stopped_ = false;
  // The unfinished line, carried from one chunk to the next.
  std::string line_;
  std::string error_text_;
  // Set only for an overlong line; stopped_ remains false in that case.
  std::optional<tlerror::Error> read_error_;
};

// Folds both kinds of failure into "failed to <what>...". Only 200 passes, so even another 2xx
// status becomes an error. A reply that passes may still lack its parsed body, which is why
// callers that print from JSON200 test it themselves.
template <typename Reply>
tlerror::Result<Reply> Checked(tlerror::Result<Reply> reply, std::string_view what) {
  if (!reply) return std::unexpected(reply.error().Wrap(fmt::format("failed to {}", what)));
  if (reply->StatusCode() != 200) {
    auto r = HttpFailure(what, reply->StatusCode(), reply->Body);
    return std::unexpected(r.error());
  }
  return reply;
}

}  // namespace

// An empty variable counts as unset, so it cannot be used to switch off a password set in the
// build.
std::string stewardAuthPassword() {
  std::string env = Env("STEWARD_AUTH_PASSWORD");
  return env.empty() ? std::string(TESSCTL_BUILD_STEWARD_AUTH_PASSWORD) : env;
}

// The token is tested first, so no header is ever built from the password alone.
tlerror::Result<std::string> stewardAuthorizationHeader(std::string_view bearer_token) {
  if (bearer_token.empty()) return tlerror::Fail("steward bearer token is required");
  std::string password = stewardAuthPassword();
  // No password is built in: without one configured, only the bearer part is sent.
  if (password.empty()) return fmt::format("Bearer {}", bearer_token);
  return fmt::format("Basic {}, Bearer {}", Base64("admin:" + password), bearer_token);
}

std::string stewardBaseURL() {
  std::string env = Env("STEWARD_URL");
  return env.empty() ? std::string(TESSCTL_BUILD_STEWARD_URL) : env;
}

// The URL is checked before the header is built and before server_url is moved into the client. A
// refused URL therefore never gets as far as a client.
tlerror::Result<StewardClient> NewStewardClient(std::string server_url, std::string scope,
                                                std::string_view bearer_token) {
  // The header carries the user's token: never over plain http to another machine.
  if (!httpc::IsSecureOrLoopback(server_url)) {
    // The URL may come from the environment, so it goes through RedactUrl before it enters the
    // message.
    return tlerror::Failf("steward URL {} must use https (plain http is allowed only to a loopback host)",
                          httpc::RedactUrl(server_url));
  }
  auto header = stewardAuthorizationHeader(bearer_token);
  if (!header) return std::unexpected(header.error());
  // The closure owns the header text, because requests are sent after this function and its locals
  // are gone.
  auto editor = [value = std::move(*header)](generated::HttpRequest& req) -> tlerror::Result<void> {
    req.SetHeader("Authorization", value);
    return {};
  };
  auto c = generated::NewClientWithResponses(std::move(server_url), {generated::WithRequestEditorFn(editor)});
  if (!c) return std::unexpected(c.error().Wrap("failed to create steward client"));
  return StewardClient{.client = std::move(*c), .scope = std::move(scope)};
}

// With both a sign-in and a stored key, the sign-in wins: the stored key is used only when there
// is no token source. If getIDToken then fails, the stored key is not tried as a fallback.
tlerror::Result<std::string> stewardBearerToken(cmdExec& exec) {
  if (!ApiKey.empty()) return ApiKey;
  if (!exec.tokenSource && !exec.authConfig.ApiKey.empty()) return exec.authConfig.ApiKey;
  auto token = exec.getIDToken();
  if (!token) {
    return std::unexpected(token.error().Wrap(
        "steward authentication requires `--api-key`, `tessctl set-api-key`, or `tessctl signin`"));
  }
  return token;
}

// The token is fetched before the URL is checked, so a missing sign-in is reported ahead of a bad
// URL.
tlerror::Result<StewardClient> createStewardClient(cmdExec& exec, std::string scope) {
  std::string url = stewardBaseURL();
  auto token = stewardBearerToken(exec);
  if (!token) return std::unexpected(token.error());
  return NewStewardClient(std::move(url), std::move(scope), *token);
}

// Missing and null fields keep their defaults, unknown keys are ignored, and a known key of the
// wrong type fails the whole line. {"type":"done","content":null} gives type "done", empty content
// and timestamp 0.
tlerror::Result<sessionEvent> DecodeSessionEvent(std::string_view line) {
  using nlohmann::json;
  // With exceptions off, bad input comes back as a discarded value, which the next line tests.
  json j = json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return tlerror::Fail("invalid JSON");
  sessionEvent ev;
  // A bare null is accepted as an event with every field at its default.
  if (j.is_null()) return ev;
  if (!j.is_object()) return tlerror::Failf("cannot decode {} into an event", j.type_name());
  // Treats an absent key and a null value alike. The pointer leads into j and is valid only while
  // j lives.
  auto field = [&](const char* key) -> const json* {
    auto it = j.find(key);
    return it == j.end() || it->is_null() ? nullptr : &*it;
  };
  if (const json* v = field("timestamp")) {
    if (!v->is_number_integer()) return tlerror::Fail("field timestamp: not an integer");
    // The parser keeps non-negative integers as unsigned 64-bit values. Without this test
    // 9223372036854775808 would turn negative in the conversion below.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      return tlerror::Fail("field timestamp: out of range");
    ev.timestamp = v->get<std::int64_t>();
  }
  for (auto [key, out] : {std::pair{"type", &ev.type}, std::pair{"content", &ev.content}}) {
    if (const json* v = field(key)) {
      if (!v->is_string()) return tlerror::Failf("field {}: not a string", key);
      *out = v->get<std::string>();
    }
  }
  if (const json* v = field("index")) {
    // Unsigned values need their own comparison: 18446744073709551615 read as a signed 64-bit
    // number is -1, which would pass both of the first bounds.
    if (!v->is_number_integer() || v->get<std::int64_t>() < INT32_MIN || v->get<std::int64_t>() > INT32_MAX ||
        (v->is_number_unsigned() && v->get<std::uint64_t>() > INT32_MAX))
      return tlerror::Fail("field index: not an integer");
    ev.index = v->get<int>();
  }
  if (const json* v = field("group")) {
    if (!v->is_string()) return tlerror::Fail("field group: not a string");
    ev.group = v->get<std::string>();
  }
  return ev;
}

std::string FormatEventTime(std::int64_t unix_millis) {
  std::int64_t secs = unix_millis / 1000;
  // Division truncates toward zero, but times before the epoch must round down. For -1 ms, -1 /
  // 1000 is 0 with remainder -1, so secs becomes -1, the second before the epoch; -1000 ms has
  // remainder 0 and stays at -1.
  if (unix_millis % 1000 < 0) --secs;
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  // Fills the local tm rather than the static buffer that localtime shares between callers.
  localtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// The body holds exec by reference and reads the account when it runs, so settings loaded after
// the tree was built are seen. The ID printed is the stripped argument, not a field of the reply;
// optional fields get a line only when present.
std::unique_ptr<cli::Command> NewGetSessionCmd(cmdExec& exec) {
  auto cmd = cli::NewCommand("get <session-id>", "Get information about a session.");
  cmd->example = "tessctl session get abc123\ntessctl session get abc123 --scope optimize";
  cmd->args = cli::ExactArgs(1);
  std::string* scope = ScopeFlag(*cmd);
  cmd->run = [&exec, scope](cli::Command& c, const std::vector<std::string>& args) -> tlerror::Result<void> {
    std::string id = SessionID(args[0]);
    auto sc = createStewardClient(exec, *scope);
    if (!sc) return std::unexpected(sc.error());
    auto reply = Checked(sc->client->GetSessionV1ScopesScopeAccountsAccountSessionsSessionGetWithResponse(
                             sc->scope, exec.settings.AccountId, id),
                         "get session");
    if (!reply) return std::unexpected(reply.error());
    if (!reply->JSON200) return tlerror::Fail("no session data received");
    // Refers into reply, which has to stay alive until the printing is done.
    const generated::Session& s = *reply->JSON200;
    std::ostream& out = c.OutOrStdout();
    out << fmt::format("Session ID:  {}\n", id);
    if (s.name) out << fmt::format("Name:        {}\n", *s.name);
    out << fmt::format("Status:      {}\n", s.status_code);
    if (s.visibility) out << fmt::format("Visibility:  {}\n", *s.visibility);
    if (s.access) out << fmt::format("Access:      {}\n", *s.access);
    if (s.status_details && !s.status_details->empty())
      out << fmt::format("Details:\n{}\n", *s.status_details);
    out.flush();
    return {};
  };
  return cmd;
}

std::unique_ptr<cli::Command> NewListSessionsCmd(cmdExec& exec) {
  auto cmd = cli::NewCommand("list", "List all sessions for the current account.");
  cmd->aliases = {"ls"};
  cmd->example = "tessctl session list";
  cmd->args = cli::NoArgs;
  std::string* scope = ScopeFlag(*cmd);
  cmd->run = [&exec, scope](cli::Command& c, const std::vector<std::string>&) -> tlerror::Result<void> {
    auto sc = createStewardClient(exec, *scope);
    if (!sc) return std::unexpected(sc.error());
    auto reply = Checked(sc->client->ListSessionsV1ScopesScopeAccountsAccountSessionsGetWithResponse(
                             sc->scope, exec.settings.AccountId),
                         "list sessions");
    if (!reply) return std::unexpected(reply.error());
    // A reply without a parsed body and an empty list end the same way: a message and success.
    if (!reply->JSON200 || reply->JSON200->sessions.empty()) {
      c.OutOrStdout() << "No sessions found.\n";
      c.OutOrStdout().flush();
      return {};
    }
    // A table of its own over the shared writer's stream, with two blanks between columns.
    term::TabWriter table(exec.writer.stream(), 0, 0, 2, ' ', term::TabWriter::kNone);
    table.Write("ID\tNAME\tSTATUS\tVISIBILITY\n");
    table.Write("--\t----\t------\t----------\n");
    for (const auto& s : reply->JSON200->sessions) {
      // Absent names and visibilities become empty cells, so each row keeps four cells and the
      // columns stay in line.
      table.Print("{}\t{}\t{}\t{}\n", s.id, s.name.value_or(""), s.status_code, s.visibility.value_or(""));
    }
    // PostRun flushes exec.writer, not this local table, so the rows have to be pushed out here.
    table.Flush();
    return {};
  };
  return cmd;
}

std::unique_ptr<cli::Command> NewCreateSessionCmd(cmdExec& exec) {
  auto cmd = cli::NewCommand("create", "Create a new session.");
  cmd->example =
      "tessctl session create --instruction \"Fine-tune my model on this dataset\"\n"
      "tessctl session create -n \"Your instruction here\" --scope optimize";
  cmd->args = cli::NoArgs;
  std::string* scope = ScopeFlag(*cmd);
  std::string* instruction =
      cmd->Flags().String("instruction", "n", "", "Instruction for the session (required)");
  (void)cmd->MarkFlagRequired("instruction");
  cmd->run = [&exec, scope, instruction](cli::Command& c,
                                         const std::vector<std::string>&) -> tlerror::Result<void> {
    // Catches an instruction given as an empty string. It stands before the dry-run test, so a dry
    // run validates the input too.
    if (instruction->empty()) return tlerror::Fail("instruction is required");
    // A dry run sends nothing, and so needs no credentials either.
    if (c.Flags().Lookup("dry-run")) {
      // The flag is not defined by this command, so it is looked up before its value is read.
      if (auto dry = c.Flags().GetBool("dry-run"); dry && *dry) return {};
    }
    auto sc = createStewardClient(exec, *scope);
    if (!sc) return std::unexpected(sc.error());
    auto reply =
        Checked(sc->client->CreateSessionV1ScopesScopeAccountsAccountSessionsPostWithFormdataBodyWithResponse(
                    sc->scope, exec.settings.AccountId, {.instruction = *instruction}),
                "create session");
    if (!reply) return std::unexpected(reply.error());
    if (!reply->JSON200) return tlerror::Fail("no response data received");
    std::ostream& out = c.OutOrStdout();
    out << fmt::format("Session ID: {}\n", reply->JSON200->session);
    if (reply->JSON200->name) out << fmt::format("Name:       {}\n", *reply->JSON200->name);
    out.flush();
    return {};
  };
  return cmd;
}

// Success rests on the status alone: the reply's body is not read, and the message repeats the
// stripped ID.
std::unique_ptr<cli::Command> NewUpdateSessionCmd(cmdExec& exec) {
  auto cmd = cli::NewCommand("update <session-id>", "Send a response to a waiting session.");
  cmd->example =
      "tessctl session update abc123 --instruction \"Yes, proceed with the changes\"\n"
      "tessctl session update abc123 -n \"Use learning rate 1e-4\"";
  cmd->args = cli::ExactArgs(1);
  std::string* scope = ScopeFlag(*cmd);
  std::string* instruction =
      cmd->Flags().String("instruction", "n", "", "Response to send to the waiting session (required)");
  (void)cmd->MarkFlagRequired("instruction");
  cmd->run = [&exec, scope, instruction](cli::Command& c,
                                         const std::vector<std::string>& args) -> tlerror::Result<void> {
    std::string id = SessionID(args[0]);
    if (instruction->empty()) return tlerror::Fail("instruction is required");
    auto sc = createStewardClient(exec, *scope);
    if (!sc) return std::unexpected(sc.error());
    auto reply = Checked(
        sc->client->UpdateSessionV1ScopesScopeAccountsAccountSessionsSessionPostWithFormdataBodyWithResponse(
            sc->scope, exec.settings.AccountId, id, {.instruction = *instruction}),
        "update session");
    if (!reply) return std::unexpected(reply.error());
    c.OutOrStdout() << fmt::format("Session {} updated successfully.\n", id);
    c.OutOrStdout().flush();
    return {};
  };
  return cmd;
}

namespace {

// A command that acts on one session and reports the act in one line.
template <typename Call>
std::unique_ptr<cli::Command> NewSessionActionCmd(cmdExec& exec, const char* use, const char* short_help,
                                                  const char* example, std::string what, std::string done,
                                                  Call call) {
  // `what` goes into failures and `done` into the success line: "cancel session" and "cancelled"
  // give "failed to cancel session: HTTP 404: ..." or "Session abc123 cancelled successfully."
  auto cmd = cli::NewCommand(use, short_help);
  cmd->example = example;
  cmd->args = cli::ExactArgs(1);
  std::string* scope = ScopeFlag(*cmd);
  // The strings and the call are captured by value, because the parameters are gone by the time
  // the command runs.
  cmd->run = [&exec, scope, what, done, call](cli::Command& c,
                                              const std::vector<std::string>& args) -> tlerror::Result<void> {
    std::string id = SessionID(args[0]);
    auto sc = createStewardClient(exec, *scope);
    if (!sc) return std::unexpected(sc.error());
    // The reply type may differ from one call to another; Checked is a template and takes
    // whichever it gets.
    auto reply = Checked(call(*sc, exec.settings.AccountId, id), what);
    if (!reply) return std::unexpected(reply.error());
    c.OutOrStdout() << fmt::format("Session {} {} successfully.\n", id, done);
    c.OutOrStdout().flush();
    return {};
  };
  return cmd;
}

}  // namespace

// Supplies only the texts and the endpoint; argument handling, sign-in and reporting are in
// NewSessionActionCmd.
std::unique_ptr<cli::Command> NewCancelSessionCmd(cmdExec& exec) {
  return NewSessionActionCmd(
      exec, "cancel <session-id>", "Cancel a running session.", "tessctl session cancel abc123", "cancel session",
      "cancelled", [](StewardClient& sc, const std::string& account, const std::string& id) {
        return sc.client->CancelSessionV1ScopesScopeAccountsAccountSessionsSessionCancelPostWithResponse(
            sc.scope, account, id);
      });
}

// Sends the request at once, without asking for confirmation.
std::unique_ptr<cli::Command> NewDeleteSessionCmd(cmdExec& exec) {
  return NewSessionActionCmd(
      exec, "delete <session-id>", "Delete a session.", "tessctl session delete abc123", "delete session",
      "deleted", [](StewardClient& sc, const std::string& account, const std::string& id) {
        return sc.client->DeleteSessionV1ScopesScopeAccountsAccountSessionsSessionDeleteWithResponse(
            sc.scope, account, id);
      });
}

std::unique_ptr<cli::Command> NewSessionEventsCmd(cmdExec& exec) {
  auto cmd = cli::NewCommand("events <session-id>", "Stream events from a session.");
  cmd->long_help =
      "Stream execution events from a session.\n\n"
      "Without --wait, prints all events so far and exits once caught up.\n"
      "With --wait, prints all events so far then keeps streaming until the session completes.";
  cmd->example = "tessctl session events abc123\ntessctl session events abc123 --wait";
  cmd->args = cli::ExactArgs(1);
  std::string* scope = ScopeFlag(*cmd);
  bool* wait = cmd->Flags().Bool("wait", "w", false, "Keep streaming until the session completes");
  cmd->run = [&exec, scope, wait](cli::Command& c,
                                  const std::vector<std::string>& args) -> tlerror::Result<void> {
    std::string id = SessionID(args[0]);
    auto sc = createStewardClient(exec, *scope);
    if (!sc) return std::unexpected(sc.error());
    // The printer and the stream are locals of this body, so they outlive the call that uses them
    // through a pointer.
    EventStreamPrinter printer(exec, c, *wait);
    generated::BodyStream stream = printer.Stream();
    auto rsp = sc->client->Raw().GetSessionEventsV1ScopesScopeAccountsAccountSessionsSessionEventsGet(
        sc->scope, exec.settings.AccountId, id, nullptr, &stream);
    // Has to come first. An overlong line leaves stopped() false and the status at 200, so the
    // branch below would process the partial line and report the transport's error instead.
    if (printer.read_error())
      return std::unexpected(printer.read_error()->Wrap("error reading event stream"));
    // A failed request with a stopped printer is the printer's own doing and falls through to the
    // status test: after "done" the status is 200 and the command succeeds, after a 404 it reports
    // the HTTP failure.
    if (!rsp && !printer.stopped()) {
      if (printer.status() == 0) return std::unexpected(rsp.error().Wrap("failed to get session events"));
      if (printer.status() == 200) {
        // What arrived before the failure still counts, as at the end of the body.
        printer.Finish();
        // If the leftover line was the "done" event, the session had finished and the broken
        // connection no longer matters.
        if (printer.stopped()) return {};
        return std::unexpected(rsp.error().Wrap("error reading event stream"));
      }
    }
    // An error reply with an empty body may never reach Chunk, so the request can succeed with a
    // non-200 status; the error text is then empty.
    int status = rsp ? rsp->status : printer.status();
    if (status != 200) {
      auto r = tlerror::Failf("failed to get session events: HTTP {}: {}", status, printer.error_text());
      return std::unexpected(r.error());
    }
    printer.Finish();
    return {};
  };
  return cmd;
}

// Each subcommand keeps a reference to exec, so the context must outlive the tree.
std::unique_ptr<cli::Command> NewSessionCmd(cmdExec& exec) {
  auto cmd = cli::NewCommand("session", "Manage Steward sessions.");
  cmd->aliases = {"sessions"};
  cmd->long_help =
      "Commands for managing Steward agent sessions. Use 'tessctl session <command>' to operate on sessions.";
  cmd->AddCommand(NewGetSessionCmd(exec));
  cmd->AddCommand(NewListSessionsCmd(exec));
  cmd->AddCommand(NewCreateSessionCmd(exec));
  cmd->AddCommand(NewUpdateSessionCmd(exec));
  cmd->AddCommand(NewCancelSessionCmd(exec));
  cmd->AddCommand(NewDeleteSessionCmd(exec));
  cmd->AddCommand(NewSessionEventsCmd(exec));
  return cmd;
}

namespace {
// Runs during static initialization; the bool exists only to make that happen. Just the callback
// is registered here, and the commands are built later, when it is called with a context and the
// root.
const bool kRegistered = [] {
  RegisterRootCommands(54, [](cmdExec& exec, cli::Command& root) { root.AddCommand(NewSessionCmd(exec)); });
  return true;
}();
}  // namespace

}  // namespace cmds
