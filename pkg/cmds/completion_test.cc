/*
 * Drives the completion providers through a fake transport and checks which candidates, requests
 * and registrations come out. List runs listResource against PagesTransport and returns the
 * candidates beside the transport, so a test can compare what was offered with what was asked. The
 * transport and the provider share one clock variable, which lets a limit of seconds be tested
 * without waiting. The registration tests build small command trees by hand and look at the
 * completion functions left on them. The last test switches a process-wide edition setting, so it
 * resets it before it ends.
 */
#include "pkg/cmds/completion.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "pkg/cmds/root.h"
#include "pkg/consts/consts.h"

namespace cmds {
namespace {

using Lines = std::vector<std::string>;

// Answers list calls from canned pages and keeps the requests; each call moves the
// shared clock on by `step`.
class PagesTransport : public client::Transport {
 public:
  // One canned reply: `count` datasets named items_prefix plus an index from 0, followed by the
  // token `next`, where an empty token ends the listing. With `fail` set the call returns an error
  // and the other fields are not used.
  struct Page {
    std::string items_prefix;
    int count = 0;
    std::string next;
    bool fail = false;
  };

  // The clock is borrowed, not owned: it must outlive the last call made through this transport.
  PagesTransport(std::vector<Page> pages, client::Clock::time_point* clock, std::chrono::milliseconds step)
      : pages_(std::move(pages)), clock_(clock), step_(step) {}

  tlerror::Result<grpc::ByteBuffer> Unary(std::string_view method, const grpc::ByteBuffer& request,
                                          const client::CallContext& ctx) override {
    // The call is recorded before its outcome is decided, so one that times out or fails still
    // counts in `requests`.
    methods.emplace_back(method);
    gateway::ListDatasetsRequest req;
    req.ParseFromString(client::FromByteBuffer(request));
    requests.push_back(req);
    deadlines.push_back(ctx.deadline);
    *clock_ += step_;
    // Time has already moved on here, so a call that began within the limit can end past it.
    // Landing exactly on the deadline is still in time. A call cut here uses up no page, because
    // calls_ only advances further down.
    if (ctx.deadline && *clock_ > *ctx.deadline) {
      return std::unexpected(tlerror::Error::FromRpc(4, "context deadline exceeded"));
    }
    if (calls_ >= pages_.size()) return tlerror::Fail("no more pages");
    // A failing page is used up as well, so a caller that asked again would get the page after it.
    const Page& p = pages_[calls_++];
    if (p.fail) return std::unexpected(tlerror::Error::FromRpc(13, "page failed"));
    gateway::ListDatasetsResponse resp;
    for (int i = 0; i < p.count; i++) {
      // Full resource names go on the wire: prefix "a" and index 0 give accounts/me/datasets/a0,
      // for which the tests expect the candidate "a0".
      resp.add_datasets()->set_name(fmt::format("accounts/me/datasets/{}{}", p.items_prefix, i));
    }
    resp.set_next_page_token(p.next);
    return client::ToByteBuffer(resp.SerializeAsString());
  }

  std::vector<std::string> methods;
  std::vector<gateway::ListDatasetsRequest> requests;
  // Kept as optionals, so a call that came without a deadline shows as such.
  std::vector<std::optional<client::Clock::time_point>> deadlines;

 private:
  std::vector<Page> pages_;
  std::size_t calls_ = 0;
  client::Clock::time_point* clock_;
  std::chrono::milliseconds step_;
};

struct Listing {
  Lines candidates;
  std::shared_ptr<PagesTransport> transport;
};

// Lists the given pages through a fresh provider. With the default step of zero the clock stands
// still, so the time limit cannot end a listing unless a test passes a step.
Listing List(std::vector<PagesTransport::Page> pages,
             std::function<bool(const gateway::Dataset&)> filter = nullptr,
             std::chrono::milliseconds step = std::chrono::milliseconds(0)) {
  auto exec = NewCmdExec(std::cout);
  // Starting at the clock's epoch makes each deadline a fixed value that tests can compute.
  client::Clock::time_point clock{};
  auto transport = std::make_shared<PagesTransport>(std::move(pages), &clock, step);
  auto provider = NewDatasetIdCompletionProvider(*exec);
  // An empty function is not passed on, so the provider keeps the filter behaviour it was created
  // with.
  if (filter) provider.WithFilter(filter);
  // Captured by reference: the provider has to see the time that the transport adds during each
  // call.
  provider.now = [&clock] { return clock; };
  gateway::ListDatasetsRequest req;
  req.set_parent("accounts/me");
  client::CallContext ctx;
  // Set once, before the first call, so the limit covers the listing as a whole and not each page.
  ctx.deadline = clock + kCompletionTimeLimit;
  Lines got = provider.listResource(ctx, client::NewGatewayClient(transport), req);
  return {got, transport};
}

// Numbered("a", 3) gives a0, a1, a2, the IDs that a Page with the same prefix and count produces.
Lines Numbered(const std::string& prefix, int n) {
  Lines out;
  for (int i = 0; i < n; i++) out.push_back(prefix + std::to_string(i));
  return out;
}

Lines Concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Candidates keep the order of the pages and of the items in each page, and the parent is repeated
// on every request.
TEST(CompletionProviderTest, ListsPageAfterPageWithTheTokenOfTheOneBefore) {
  auto l = List({{"a", 3, "t1"}, {"b", 2, "t2"}, {"c", 1, ""}});
  EXPECT_EQ(l.candidates, Concat(Concat(Numbered("a", 3), Numbered("b", 2)), Numbered("c", 1)));
  // An ASSERT, because the indexing below would run past the end if fewer calls were made.
  ASSERT_EQ(l.transport->requests.size(), 3u);
  EXPECT_EQ(l.transport->methods[0], "/gateway.Gateway/ListDatasets");
  EXPECT_EQ(l.transport->requests[0].page_token(), "");
  EXPECT_EQ(l.transport->requests[1].page_token(), "t1");
  EXPECT_EQ(l.transport->requests[2].page_token(), "t2");
  for (const auto& r : l.transport->requests) EXPECT_EQ(r.parent(), "accounts/me");
}

// A failed page ends the listing without an error to the caller: what came before is still
// offered, and no later page is requested.
TEST(CompletionProviderTest, AFailedPageKeepsThePagesBefore) {
  struct Case {
    const char* what;
    std::vector<PagesTransport::Page> pages;
    Lines want;
    // Counts the failed call too. In the first case page one gives a0 and a1, page two fails, and
    // "c" is never asked for, which makes 2.
    std::size_t calls;
  };
  const Case cases[] = {
      {"the second of three", {{"a", 2, "t1"}, {"", 0, "", true}, {"c", 2, ""}}, Numbered("a", 2), 2},
      {"the first", {{"", 0, "", true}, {"b", 2, ""}}, {}, 1},
      {"the last",
       {{"a", 1, "t1"}, {"b", 1, "t2"}, {"", 0, "", true}},
       Concat(Numbered("a", 1), Numbered("b", 1)),
       3},
  };
  for (const auto& c : cases) {
    auto l = List(c.pages);
    EXPECT_EQ(l.candidates, c.want) << c.what;
    EXPECT_EQ(l.transport->requests.size(), c.calls) << c.what;
  }
}

// All three items of the first page are rejected, yet its token t1 must still be followed.
// Stopping at a page that yields no candidates would lose keep0 and keep1.
TEST(CompletionProviderTest, TheFilterDropsItemsAndARejectedPageStillLeadsOn) {
  // The slash ties the match to the start of the ID, since the filter sees the full resource name.
  auto l = List({{"x", 3, "t1"}, {"keep", 2, ""}},
                [](const gateway::Dataset& d) { return d.name().find("/keep") != std::string::npos; });
  EXPECT_EQ(l.candidates, Numbered("keep", 2));
  EXPECT_EQ(l.transport->requests.size(), 2u);
}

TEST(CompletionProviderTest, TheTimeLimitEndsTheListingWithWhatItHas) {
  // Each call takes 900 ms of the 2 s: the third runs past the limit and is cut, the
  // fourth is never asked for.
  auto l = List({{"a", 1, "t1"}, {"b", 1, "t2"}, {"c", 1, "t3"}, {"d", 1, ""}}, nullptr,
                std::chrono::milliseconds(900));
  EXPECT_EQ(l.candidates, Concat(Numbered("a", 1), Numbered("b", 1)));
  // Three requests against two candidates: the third call was sent and recorded, but its page
  // never arrived.
  ASSERT_EQ(l.transport->requests.size(), 3u);
  // Every call carries the one deadline, so a slow call ends at the limit too.
  for (const auto& d : l.transport->deadlines)
    EXPECT_EQ(d, client::Clock::time_point{} + kCompletionTimeLimit);
}

TEST(CompletionProviderTest, FilterResourcesErrors) {
  auto exec = NewCmdExec(std::cout);
  auto p = NewDatasetIdCompletionProvider(*exec);
  auto none = p.filterResources(nullptr);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "'filterResources:-response-is-nil'");
  // A request message has no list of datasets, so it serves as a reply of the wrong type.
  gateway::ListDatasetsRequest not_a_reply;
  auto bad = p.filterResources(&not_a_reply);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "'filterResources: field DatasetsRequest not found in response'");
}

// A name that does not parse is not dropped: it stays in its place as an empty candidate, so two
// jobs give two entries.
TEST(CompletionProviderTest, StringersGiveTheIdAndEmptyForANameThatDoesNotParse) {
  auto exec = NewCmdExec(std::cout);
  client::Clock::time_point clock{};
  // Ignores the request and leaves the next page token unset, so one call completes the listing.
  struct One : client::Transport {
    tlerror::Result<grpc::ByteBuffer> Unary(std::string_view, const grpc::ByteBuffer&,
                                            const client::CallContext&) override {
      gateway::ListDpoJobsResponse resp;
      resp.add_dpo_jobs()->set_name("accounts/me/dpoJobs/job-1");
      resp.add_dpo_jobs()->set_name("not a name");
      return client::ToByteBuffer(resp.SerializeAsString());
    }
  };
  auto p = NewDpoJobIdCompletionProvider(*exec);
  p.now = [&clock] { return clock; };
  gateway::ListDpoJobsRequest req;
  EXPECT_EQ(p.listResource({}, client::NewGatewayClient(std::make_shared<One>()), req), (Lines{"job-1", ""}));
}

TEST(CompletionProviderTest, RegistrationsFollowTheGroupAndTheVerb) {
  auto exec = NewCmdExec(std::cout);
  // Builds a command named after the verb that has just the given string flags, without a parent.
  // The group is passed to RegisterResourceCompletions separately.
  auto leaf = [](std::string verb, Lines flags) {
    auto c = cli::NewCommand(verb);
    for (const auto& f : flags) c->Flags().String(f, "", "", "");
    return c;
  };
  auto create = leaf("create", {"base-model", "dataset", "evaluation-dataset", "other"});
  RegisterResourceCompletions(*exec, "rlor-trainer-job", *create);
  EXPECT_TRUE(create->GetFlagCompletionFunc("base-model"));
  EXPECT_TRUE(create->GetFlagCompletionFunc("dataset"));
  EXPECT_TRUE(create->GetFlagCompletionFunc("evaluation-dataset"));
  EXPECT_FALSE(create->GetFlagCompletionFunc("other"));
  // On create the completions sit on flags that refer to other resources; the positional argument
  // gets none.
  EXPECT_FALSE(create->valid_args_function);

  // For get it is the positional argument that is completed, while list takes no completion there.
  auto get = leaf("get", {});
  RegisterResourceCompletions(*exec, "rlor-trainer-job", *get);
  EXPECT_TRUE(get->valid_args_function);
  auto list = leaf("list", {});
  RegisterResourceCompletions(*exec, "rlor-trainer-job", *list);
  EXPECT_FALSE(list->valid_args_function);
  // A flag the table names but the leaf lacks is skipped.
  auto sparse = leaf("create", {"dataset"});
  RegisterResourceCompletions(*exec, "dpo-job", *sparse);
  EXPECT_TRUE(sparse->GetFlagCompletionFunc("dataset"));

  auto p = NewDatasetIdCompletionProvider(*exec);
  // "dataset" on this command was registered by RegisterResourceCompletions above, so this second
  // attempt must be refused. The error comes back as a value, and a flag that does not exist gets
  // a different text.
  auto again = p.RegisterFlagCompletionFunc(*create, "dataset");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "RegisterFlagCompletionFunc: flag 'dataset' already registered");
  auto missing = p.RegisterFlagCompletionFunc(*create, "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "RegisterFlagCompletionFunc: flag 'nope' does not exist");
}

// The same pair of words must be recognised in either order: `dpo-job create` and `create dpo-job`
// both get the dataset flag completed.
TEST(CompletionProviderTest, TheTreeWalkFindsNounFirstAndVerbFirstLeaves) {
  auto exec = NewCmdExec(std::cout);
  auto root = cli::NewCommand("tessctl");
  auto& group = root->AddCommand(cli::NewCommand("dpo-job"));
  auto& get = group.AddCommand(cli::NewCommand("get"));
  auto& create = group.AddCommand(cli::NewCommand("create"));
  create.Flags().String("dataset", "", "", "");
  auto& list = group.AddCommand(cli::NewCommand("list"));
  auto& verbs = root->AddCommand(cli::NewCommand("create"));
  auto& verb_first = verbs.AddCommand(cli::NewCommand("dpo-job"));
  verb_first.Flags().String("dataset", "", "", "");
  // A get leaf under this group gets nothing, which shows that the verb alone is not enough.
  auto& other = root->AddCommand(cli::NewCommand("deployment"));
  auto& other_get = other.AddCommand(cli::NewCommand("get"));
  // Shares only a prefix with "dpo-job", so it must not be taken for that group.
  auto& version = root->AddCommand(cli::NewCommand("dpo-job-like"));

  RegisterTreeCompletions(*exec, *root);
  EXPECT_TRUE(get.valid_args_function);
  EXPECT_TRUE(create.GetFlagCompletionFunc("dataset"));
  EXPECT_TRUE(verb_first.GetFlagCompletionFunc("dataset"));
  EXPECT_FALSE(list.valid_args_function);
  EXPECT_FALSE(other_get.valid_args_function);
  EXPECT_FALSE(version.valid_args_function);
  // Walking again (or a constructor that registered already) changes nothing.
  RegisterTreeCompletions(*exec, *root);
  EXPECT_TRUE(create.GetFlagCompletionFunc("dataset"));
}

// The parent lookup fails in a tree whose top command is not tessctl. initializeParentCommand
// reports that as an error, whereas completer turns it into an empty list, since a shell asking
// for candidates has no use for an error.
TEST(CompletionProviderTest, WithoutTheRootNothingIsListed) {
  auto exec = NewCmdExec(std::cout);
  auto group = cli::NewCommand("not-tessctl");
  auto& get = group->AddCommand(cli::NewCommand("get"));
  auto p = NewDpoJobIdCompletionProvider(*exec);
  auto r = p.initializeParentCommand(get, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "failed to find parent command");
  auto c = p.completer(get, {});
  EXPECT_TRUE(c.candidates.empty());
  // Even with no candidates the shell is told not to offer file names instead.
  EXPECT_EQ(c.directive, cli::kShellCompDirectiveNoFileComp);
}

TEST(CompletionProviderTest, ScriptsNameTheEditionsExecutable) {
  for (bool admin : {false, true}) {
    consts::SetAdminForTesting(admin);
    std::ostringstream out, err;
    std::istringstream in;
    EXPECT_EQ(RunCli({"completion", "bash"}, cli::IO{out, err, in}), 0) << err.str();
    // The function name is derived from the executable's, with the dash turned into an underscore:
    // tessctl-admin gives __tessctl_admin_complete, while the command being completed keeps its
    // dash.
    const std::string want =
        admin ? "-F __tessctl_admin_complete tessctl-admin\n" : "-F __tessctl_complete tessctl\n";
    EXPECT_NE(out.str().find(want), std::string::npos) << admin;
  }
  // The override outlives this test, so it is cleared for whatever runs next in the process.
  consts::SetAdminForTesting(std::nullopt);
}

}  // namespace
}  // namespace cmds
