// Resource-ID completion through the whole program against the local gateway: the
// request command, the root pre-run, the listing page after page, and what reaches
// standard output.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/completion/run.h"
#include "tests/fakegw/fakegw_fixture.h"

namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

std::string Probe() { return COMPLETION_PROBE_BIN; }

// Builds n seed entries with numbers padded to three digits: "ds-" with n = 450 gives ds-000 to
// ds-449, so name order and number order agree. The optional callback gets the index and may add
// fields to the resource before it is stored.
json Seed(std::string_view type, std::string_view collection, std::string_view account, int n,
          std::string_view prefix, std::function<void(int, json&)> more = nullptr) {
  json seed = json::array();
  for (int i = 0; i < n; i++) {
    json r = {{"name", fmt::format("accounts/{}/{}/{}{:03d}", account, collection, prefix, i)}};
    if (more) more(i, r);
    seed.push_back({{"type", type}, {"resource", r}});
  }
  return seed;
}

// Joins the arrays into one flat array, in the order given, since Start takes a single seed for
// all types and accounts.
json Concat(std::vector<json> parts) {
  json all = json::array();
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The range is half open and uses the same padding as Seed, so Ids("ds-", 0, 450) names exactly
// what a seed of 450 holds. Equal bounds give an empty list, which the case of a failing first
// page relies on.
Lines Ids(std::string_view prefix, int from, int to) {
  Lines out;
  for (int i = from; i < to; i++) out.push_back(fmt::format("{}{:03d}", prefix, i));
  return out;
}

// One completion run, with its standard output already split. If the program printed nothing, both
// candidates and directive are empty.
struct Completed {
  completion_test::RunResult run;
  Lines candidates;
  std::string directive;  // the last line of standard output
};

class CompletionFakegwTest : public ::testing::Test {
 protected:
  // Has to run before Complete, which takes the home and working directory from gw_. The script
  // maps a gateway method to the steps its calls follow. A test may call this again: the new
  // fixture then replaces the old one.
  void Start(json seed, json script = json::object(), std::string account = "test-account") {
    auto gw = fakegw::Fixture::Start(
        {.script = std::move(script), .seed = std::move(seed), .account_id = std::move(account)});
    ASSERT_TRUE(gw) << gw.error().text();
    gw_ = std::move(*gw);
    // The stream is a temporary that closes at the end of the statement, so the key is on disk
    // before the probe starts.
    std::ofstream(gw_->home() / ".tessaline" / "auth.ini") << "api_key = test-key\n";
  }

  // The last word is the one being completed; an empty string asks for candidates with nothing
  // typed yet.
  Completed Complete(const Lines& words, completion_test::Stdin in = completion_test::Stdin::kPipe) {
    std::vector<std::string> argv{Probe(), "__complete"};
    argv.insert(argv.end(), words.begin(), words.end());
    Completed c;
    c.run = completion_test::Run(argv, {{"HOME", gw_->home().string()}}, gw_->dir(), std::chrono::seconds(30),
                                 in);
    std::istringstream lines(c.run.out);
    for (std::string line; std::getline(lines, line);) c.candidates.push_back(line);
    // Output of "ds-000", "ds-001" and ":4" on three lines becomes two candidates and the
    // directive ":4".
    if (!c.candidates.empty()) {
      c.directive = c.candidates.back();
      c.candidates.pop_back();
    }
    return c;
  }

  std::unique_ptr<fakegw::Fixture> gw_;
};

TEST_F(CompletionFakegwTest, FourHundredFiftyDatasetsOverThreePages) {
  // At 200 to a page, 450 datasets take three requests: 200, 200 and 50. The entry under the other
  // account must not turn up among the candidates.
  Start(Concat({Seed("gateway.Dataset", "datasets", "test-account", 450, "ds-"),
                Seed("gateway.Dataset", "datasets", "other", 1, "foreign-")}));
  auto c = Complete({"rlor-trainer-job", "create", "--dataset", ""});
  EXPECT_EQ(c.run.status, 0) << c.run.err;
  EXPECT_EQ(c.candidates, Ids("ds-", 0, 450));
  EXPECT_EQ(c.directive, ":4");

  auto calls = gw_->CallsTo("ListDatasets");
  ASSERT_EQ(calls.size(), 3u);
  std::set<std::string> tokens;
  for (std::size_t i = 0; i < calls.size(); i++) {
    const json& req = calls[i]["request"];
    EXPECT_EQ(req.value("parent", ""), "accounts/test-account") << i;
    EXPECT_EQ(req.value("page_size", 0), 200) << i;
    EXPECT_FALSE(req.contains("filter") || req.contains("order_by") || req.contains("read_mask"))
        << req.dump();
    std::string token = req.value("page_token", "");
    EXPECT_EQ(token.empty(), i == 0) << i;
    tokens.insert(token);
  }
  // The first request has an empty token and the next two each have one of their own, which makes
  // three distinct values. A repeated token would leave fewer.
  EXPECT_EQ(tokens.size(), 3u) << "each page asks with the token of the one before";
}

TEST_F(CompletionFakegwTest, AFailingPageOffersThePagesBeforeItAndSaysNothing) {
  struct Case {
    const char* what;
    json steps;
    std::size_t want;
    std::size_t calls;
  };
  // In the array, each step answers one call: the empty object lets the first page through and the
  // second call fails, so 200 IDs remain after two calls. A call count of 1 or 2 also shows that
  // the failed page is not asked for again.
  const Case cases[] = {
      {"second page fails", json::array({json::object(), {{"code", "INTERNAL"}, {"message", "page boom"}}}),
       200, 2},
      {"first page fails", {{"code", "PERMISSION_DENIED"}, {"message", "page boom"}}, 0, 1},
  };
  for (const auto& tc : cases) {
    // Each case gets a new gateway, so the calls counted below belong to that case alone.
    Start(Seed("gateway.Dataset", "datasets", "test-account", 450, "ds-"), {{"ListDatasets", tc.steps}});
    auto c = Complete({"rlor-trainer-job", "create", "--evaluation-dataset", ""});
    EXPECT_EQ(c.run.status, 0) << tc.what;
    EXPECT_EQ(c.candidates, Ids("ds-", 0, static_cast<int>(tc.want))) << tc.what;
    EXPECT_EQ(c.directive, ":4") << tc.what << ": no file names either";
    EXPECT_EQ(c.run.err.find("page boom"), std::string::npos) << tc.what << ": " << c.run.err;
    EXPECT_EQ(gw_->CallsTo("ListDatasets").size(), tc.calls) << tc.what;
  }
}

TEST_F(CompletionFakegwTest, ModelKindFiltersKeepPagingPastRejectedPages) {
  // Page one holds only draft models, page two only base models, page three both.
  auto kind = [](int i, json& r) {
    // Indexes 0 to 199 are draft models and 200 to 399 base models; from 400 on, even ones are
    // base and odd ones draft. The loop below repeats this rule to build the expected lists, so
    // the two must change together.
    bool base = (i >= 200 && i < 400) || (i >= 400 && i % 2 == 0);
    r["kind"] = base ? "HF_BASE_MODEL" : "DRAFT_ADDON";
  };
  Start(Seed("gateway.Model", "models", "test-account", 450, "m-", kind));
  Lines base, draft;
  for (int i = 0; i < 450; i++) {
    bool b = (i >= 200 && i < 400) || (i >= 400 && i % 2 == 0);
    (b ? base : draft).push_back(fmt::format("m-{:03d}", i));
  }
  auto sft = Complete({"supervised-fine-tuning-job", "create", "--base-model", ""});
  EXPECT_EQ(sft.candidates, base);
  auto eagle = Complete({"eagle-training-job", "create", "--input-draft-model", ""});
  EXPECT_EQ(eagle.candidates, draft);
  // The shorthand of a flag completes like its name.
  auto bij = Complete({"batch-inference-job", "create", "-m", ""});
  EXPECT_EQ(bij.candidates, base);
  // Three completions of three pages each. A listing that stopped at a page without a match would
  // make fewer calls: the first page holds nothing for --base-model.
  EXPECT_EQ(gw_->CallsTo("ListModels").size(), 9u);
}

TEST_F(CompletionFakegwTest, ArgumentsAccountsAndTheVerbFirstForm) {
  Start(Concat({Seed("gateway.DpoJob", "dpoJobs", "test-account", 3, "dpo-"),
                Seed("gateway.DpoJob", "dpoJobs", "other", 2, "theirs-"),
                Seed("gateway.Dataset", "datasets", "other", 2, "foreign-")}));
  struct Case {
    const char* what;
    Lines line;
    Lines want;
  };
  // The candidates come back whole even for "zz", because narrowing them to the typed word is left
  // to the shell. The last case expects nothing: the only datasets seeded belong to the other
  // account.
  const Case cases[] = {
      {"the argument", {"dpo-job", "get", ""}, Ids("dpo-", 0, 3)},
      {"not narrowed by the typed word", {"dpo-job", "get", "zz"}, Ids("dpo-", 0, 3)},
      {"after an argument", {"dpo-job", "get", "dpo-000", ""}, Ids("dpo-", 0, 3)},
      {"verb first", {"get", "dpo-job", ""}, Ids("dpo-", 0, 3)},
      {"by the group's alias", {"dpo-jobs", "get", ""}, Ids("dpo-", 0, 3)},
      {"--account-id chooses the account",
       {"--account-id", "other", "dpo-job", "get", ""},
       Ids("theirs-", 0, 2)},
      {"-a after the words", {"dpo-job", "get", "-a", "other", ""}, Ids("theirs-", 0, 2)},
      {"a flag of the source job", {"dpo-job", "create", "--source-job", ""}, Ids("dpo-", 0, 3)},
      {"only the current account's datasets", {"dpo-job", "create", "--dataset", ""}, {}},
  };
  for (const auto& tc : cases) {
    auto c = Complete(tc.line);
    EXPECT_EQ(c.run.status, 0) << tc.what << ": " << c.run.err;
    EXPECT_EQ(c.candidates, tc.want) << tc.what;
    EXPECT_EQ(c.directive, ":4") << tc.what;
  }
}

TEST_F(CompletionFakegwTest, AProfileReadsItsOwnFiles) {
  Start(Concat({Seed("gateway.DpoJob", "dpoJobs", "test-account", 1, "mine-"),
                Seed("gateway.DpoJob", "dpoJobs", "work", 2, "work-")}));
  const auto conf = gw_->home() / ".tessaline" / "profiles" / "work";
  // An ofstream does not create missing directories, so they have to exist before the two files
  // are written.
  std::filesystem::create_directories(conf);
  std::ofstream(conf / "settings.ini")
      << "gateway_address = " << gw_->address() << "\naccount_id      = work\ninsecure        = true\n";
  std::ofstream(conf / "auth.ini") << "api_key = work-key\n";
  auto c = Complete({"--profile", "work", "dpo-job", "get", ""});
  // The default settings name test-account, whose only job is mine-000, so the two work- jobs show
  // that the profile's own account was used.
  EXPECT_EQ(c.candidates, Ids("work-", 0, 2)) << c.run.err;
}

TEST_F(CompletionFakegwTest, SeveralAccountsNeverPrompt) {
  json accounts = json::array();
  for (const char* id : {"acct-a", "acct-b", "acct-c"}) {
    accounts.push_back(
        {{"type", "gateway.Account"}, {"resource", {{"name", fmt::format("accounts/{}", id)}}}});
  }
  // The empty account ID leaves the run without a configured account, and with three to choose
  // from none is the obvious default.
  Start(Concat({accounts, Seed("gateway.Dataset", "datasets", "acct-a", 2, "ds-")}), json::object(), "");
  // Standard input is a terminal, as under a shell's TAB, and nobody answers: a
  // prompt would draw into the candidates and wait until the run is stopped.
  auto c = Complete({"rlor-trainer-job", "create", "--dataset", ""}, completion_test::Stdin::kTerminal);
  EXPECT_FALSE(c.run.timed_out);
  EXPECT_EQ(c.run.status, 0) << c.run.err;
  EXPECT_EQ(c.candidates, Lines{}) << "with no account chosen nothing is listed";
  EXPECT_EQ(c.directive, ":4");
  EXPECT_EQ(gw_->CallsTo("ListAccounts").size(), 1u) << "the pre-run looked for a default account";
}

TEST_F(CompletionFakegwTest, ASlowPageEndsTheListingAtTheTimeLimit) {
  // The second page would take half a minute; the request gives up at its limit
  // (about two seconds) with the first page.
  Start(Seed("gateway.Dataset", "datasets", "test-account", 450, "ds-"),
        {{"ListDatasets", json::array({json::object(), {{"delay_ms", 30000}}})}});
  auto c = Complete({"rlor-trainer-job", "create", "--dataset", ""});
  EXPECT_EQ(c.run.status, 0) << c.run.err;
  EXPECT_EQ(c.candidates, Ids("ds-", 0, 200));
  EXPECT_EQ(c.directive, ":4");
  // The bound lies well above the request's own limit but below the 30-second delay, so a run that
  // sat out the slow page would fail here.
  EXPECT_LT(c.run.elapsed, std::chrono::seconds(20));
}

TEST_F(CompletionFakegwTest, AFailingPreRunEndsTheRequestWithNothingOnStandardOutput) {
  Start(Seed("gateway.Dataset", "datasets", "test-account", 2, "ds-"));
  const auto settings = gw_->home() / ".tessaline" / "settings.ini";
  std::filesystem::remove(settings);
  // A directory in place of the file makes the read fail even for root, whom file permissions
  // would not stop.
  std::filesystem::create_directory(settings);  // cannot be read as a file
  auto c = Complete({"rlor-trainer-job", "create", "--dataset", ""});
  EXPECT_EQ(c.run.status, 1);
  // Not even a directive line is printed, unlike a failing page, which still ends with ":4".
  EXPECT_EQ(c.run.out, "");
  EXPECT_NE(c.run.err.find("Failed to read settings.ini"), std::string::npos) << c.run.err;
  EXPECT_TRUE(gw_->CallsTo("ListDatasets").empty());
}

TEST_F(CompletionFakegwTest, CommandWordsNeedNoGateway) {
  // An address nothing listens on: words and flags complete all the same.
  Start(json::array());
  const std::string address = gw_->address();
  // Stopped only after the settings were written, so they still name an address. gw_ itself is
  // kept because Complete needs its directories.
  gw_->Stop();
  auto words = Complete({"rlor-trainer-job", "c"});
  EXPECT_EQ(words.candidates, Lines{"create\tStand-in: create rlor-trainer-job"});
  EXPECT_EQ(words.directive, ":4");
  auto flags = Complete({"rlor-trainer-job", "create", "--evaluation-d"});
  EXPECT_EQ(flags.candidates, Lines{"--evaluation-dataset\tStand-in flag."});
  EXPECT_LT(words.run.elapsed + flags.run.elapsed, std::chrono::seconds(20)) << address;
}

}  // namespace
