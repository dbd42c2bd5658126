// A deployment of the local gateway edited by editor scripts: the update request the
// gateway receives carries the edited fields and exactly their mask; a broken edit
// sends nothing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "control_plane/client/service_client.h"
#include "control_plane/client/transport.h"
#include "gateway/deployment.pb.h"
#include "pkg/edit/edit.h"
#include "tests/fakegw/fakegw_fixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// SetUp seeds this name and Get asks for it, so both must stay the same.
constexpr char kName[] = "accounts/acme/deployments/chat-1";

// Each test gets its own gateway holding one deployment. A shell script named by EDITOR plays the
// person editing, in_ holds the answers typed at the console, and out_ and writer_ collect what
// the edit prints.
class EditGatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    json seed = json::array({{{"type", "gateway.Deployment"},
                              {"resource",
                               {{"name", kName},
                                {"display_name", "Chat"},
                                {"description", "first"},
                                {"base_model", "accounts/acme/models/llama"},
                                {"min_replica_count", 1},
                                {"create_time", "2024-01-01T00:00:00Z"},
                                {"annotations", {{"team", "search"}}}}}}});
    auto gw = fakegw::Fixture::Start({.seed = seed});
    // A fatal failure in SetUp keeps the test body from running, so the tests can use gw_ and
    // gateway_ unchecked.
    ASSERT_TRUE(gw) << gw.error().text();
    gw_ = std::move(*gw);
    auto channel = client::Dial(gw_->address(), {.insecure = true});
    ASSERT_TRUE(channel) << channel.error().text();
    gateway_.emplace(client::NewGatewayClient(std::make_shared<client::ChannelTransport>(*channel)));
    fs::create_directory(gw_->dir() / "scratch");
    // Gives temporary files a directory of their own, so a test can tell that an edit left nothing
    // behind by finding it empty.
    setenv("TMPDIR", (gw_->dir() / "scratch").c_str(), 1);
    edit::SetConsoleForTesting(&in_, &out_);
  }
  // The console streams are members of this fixture and the variables belong to the whole process,
  // so both are reset before the next test can meet them.
  void TearDown() override {
    edit::SetConsoleForTesting(nullptr, nullptr);
    unsetenv("TMPDIR");
    unsetenv("EDITOR");
  }

  void UseEditor(const std::string& body) {
    fs::path p = gw_->dir() / "editor.sh";
    // The script finds the path of the file to edit in "$f". The temporary stream closes at the
    // end of this statement, so the script is complete before it is made executable and run.
    std::ofstream(p) << "#!/bin/sh\nf=\"$1\"\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
    setenv("EDITOR", p.c_str(), 1);
  }

  gateway::Deployment Get() {
    gateway::GetDeploymentRequest req;
    req.set_name(kName);
    auto d = gateway_->Call<gateway::Deployment>(req);
    EXPECT_TRUE(d) << d.error().text();
    // The check above does not stop the test, so a failed call still has to return something: an
    // empty deployment.
    return d ? *d : gateway::Deployment();
  }

  // Edits the stored deployment, sending the update as the edit command does.
  tlerror::Result<void> Edit() {
    auto stored = Get();
    edit::EditResourceOptions<gateway::Deployment> opts{
        .Writer = &writer_,
        .Header = "Editing deployment chat-1",
        .Update = [&](const gateway::Deployment& d,
                      const google::protobuf::FieldMask& mask) -> tlerror::Result<void> {
          gateway::UpdateDeploymentRequest req;
          *req.mutable_deployment() = d;
          *req.mutable_update_mask() = mask;
          auto r = gateway_->Call<gateway::Deployment>(req);
          if (!r) return std::unexpected(r.error().Wrap("error updating deployment"));
          return {};
        }};
    return edit::EditResource(stored, stored.name(), opts);
  }

  // Declared before gateway_, so the client is destroyed before the gateway it is connected to.
  std::unique_ptr<fakegw::Fixture> gw_;
  std::optional<client::ServiceClient> gateway_;
  std::istringstream in_;
  std::ostringstream out_, writer_;
};

TEST_F(EditGatewayTest, ChangedFieldsReachTheGatewayWithTheirMask) {
  // Changes the description, drops the annotations and tries to set the create time.
  UseEditor(
      "sed -i -e 's/\"first\"/\"second\"/' -e '/annotations/,/}/d' "
      "-e 's/^{/{\\n  \"create_time\": \"2030-01-01T00:00:00Z\",/' \"$f\"");
  auto r = Edit();
  ASSERT_TRUE(r) << r.error().text() << out_.str();
  auto calls = gw_->CallsTo("UpdateDeployment");
  ASSERT_EQ(calls.size(), 1u);
  const json& req = calls[0]["request"];
  // The mask in its JSON form: the paths joined by ",".
  EXPECT_EQ(req["update_mask"], "annotations,description") << req.dump();
  auto after = Get();
  EXPECT_EQ(after.description(), "second");
  EXPECT_TRUE(after.annotations().empty());
  EXPECT_EQ(after.display_name(), "Chat");
  // The seeded 2024-01-01T00:00:00Z in seconds. The fake gateway's Update restores create_time by
  // itself, so the mask check above is the one that covers the edit code.
  EXPECT_EQ(after.create_time().seconds(), 1704067200);
  EXPECT_TRUE(fs::is_empty(gw_->dir() / "scratch"));
}

TEST_F(EditGatewayTest, BrokenOrUnchangedEditsSendNothing) {
  // The shell's true command leaves the file as it was.
  UseEditor("true");
  ASSERT_TRUE(Edit());
  EXPECT_EQ(writer_.str(), "Edit cancelled, no changes made.\n");

  // The doubled comma makes the text invalid JSON, and the "n" below declines to go on.
  UseEditor("printf '{\"description\": \"x\",,}' > \"$f\"");
  in_.str("n\n");
  auto r = Edit();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "edit aborted by user");
  EXPECT_TRUE(out_.str().starts_with("error: JSON syntax error: ")) << out_.str();
  // Covers both edits, since the calls are counted from the start of the test.
  EXPECT_TRUE(gw_->CallsTo("UpdateDeployment").empty());
  EXPECT_EQ(Get().description(), "first");
}

}  // namespace
