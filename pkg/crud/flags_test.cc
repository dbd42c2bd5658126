/*
 * Checks that the shared flag sets reach the leaves by command name, and that --dry-run given on a
 * command line keeps the request from the transport. The flags write to process globals, so the
 * fixture resets them after each test.
 */
#include "pkg/crud/flags.h"

#include <gtest/gtest.h>

#include <sstream>

#include "gateway/user.pb.h"
#include "pkg/cli/command.h"
#include "pkg/cmds/root.h"
#include "pkg/crud/fake_transport_for_test.h"
#include "pkg/crud/run.h"
#include "pkg/list/flags.h"

namespace crud {
namespace {

class LeafFlagsTest : public ::testing::Test {
 protected:
  // Without this reset, the "json" and dry-run values parsed in one test would carry over into the
  // next.
  void TearDown() override {
    (void)Output_.Set("text");
    dryRun = false;
    list::output = "text";
  }
};

TEST_F(LeafFlagsTest, StartUpGivesTheSetsToTheLeavesByTheirWord) {
  auto root = cli::NewCommand("tessctl");
  auto& group = root->AddCommand(cli::NewCommand("user"));
  cli::Command& get = group.AddCommand(cli::NewCommand("get"));
  cli::Command& del = group.AddCommand(cli::NewCommand("delete"));
  cli::Command& ls = group.AddCommand(cli::NewCommand("list"));
  // Starts with "get" but is another word, so it shows that the whole name is matched, not a
  // prefix.
  cli::Command& other = group.AddCommand(cli::NewCommand("get-metrics"));
  cmds::addCRUDFlags(*root);

  ASSERT_NE(get.Flags().Lookup("output"), nullptr);
  EXPECT_EQ(get.Flags().Lookup("output")->value->Type(), "Output");
  EXPECT_NE(get.Flags().Lookup("dry-run"), nullptr);
  // One flag object for every leaf, so what one parses all see.
  EXPECT_EQ(get.Flags().LookupShared("dry-run"), del.Flags().LookupShared("dry-run"));
  ASSERT_NE(ls.Flags().Lookup("output"), nullptr);
  // Both sets have an --output flag; the type tells which one the leaf received, "Output" from
  // crud or "string" from list.
  EXPECT_EQ(ls.Flags().Lookup("output")->value->Type(), "string");
  EXPECT_NE(ls.Flags().Lookup("page-size"), nullptr);
  EXPECT_EQ(ls.Flags().Lookup("dry-run"), nullptr);
  EXPECT_EQ(other.Flags().Lookup("output"), nullptr);
  EXPECT_EQ(group.Flags().Lookup("output"), nullptr);
}

TEST_F(LeafFlagsTest, ACommandLineWithDryRunSendsNothing) {
  // No handler is set, so a request that did go out would be recorded in calls() and answered with
  // an error.
  auto fake = std::make_shared<crud_testing::FakeTransport>();
  client::ServiceClient gateway = client::NewGatewayClient(fake);
  std::ostringstream out, err;
  std::istringstream in;
  term::TabWriter writer(out, 0, 0, 2, ' ', term::TabWriter::kNone);

  auto root = cli::NewCommand("tessctl");
  auto& get = root->AddCommand(cli::NewCommand("get"));
  get.run = [&](cli::Command&, const std::vector<std::string>& args) -> tlerror::Result<void> {
    gateway::GetUserRequest req;
    req.set_name("accounts/a/users/" + args.at(0));
    auto r = RunAndPrint<gateway::User>({}, gateway, req, writer);
    if (!r) return std::unexpected(r.error().Wrap("error getting user"));
    return {};
  };
  // Must come before ExecuteE, since the get command defines neither --dry-run nor -o itself.
  cmds::addCRUDFlags(*root);
  ASSERT_TRUE(root->ExecuteE({"get", "u", "--dry-run", "-o", "json"}, {out, err, in}));
  // The command prints through the tab writer, so it is flushed before out is read.
  writer.Flush();
  EXPECT_EQ(out.str(), "{\n  \"name\": \"accounts/a/users/u\"\n}\n");
  EXPECT_TRUE(fake->calls().empty());
}

}  // namespace
}  // namespace crud
