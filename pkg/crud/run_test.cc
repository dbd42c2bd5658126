/*
 * Runs the single-resource runner against a fake transport and checks what is printed, what is
 * sent and which error comes back. Canned replies go in through fake_, the runner writes to
 * writer_, and Printed reads the text back. RunTest covers the plain path and dry runs, and
 * InlineTest builds on it for the reply field that is expanded into a block. Output_ and dryRun
 * are shared by the whole process, so the fixture sets them before each of its tests and puts them
 * back afterwards.
 */
#include "pkg/crud/run.h"

#include <gtest/gtest.h>

#include <sstream>

#include "admin_gateway/reservation_usage.pb.h"
#include "gateway/deployment.pb.h"
#include "gateway/deployment_shape_version.pb.h"
#include "gateway/secret.pb.h"
#include "gateway/test_resource.pb.h"
#include "gateway/user.pb.h"
#include "pkg/consts/consts.h"
#include "pkg/crud/fake_transport_for_test.h"
#include "pkg/crud/flags.h"

namespace crud {
namespace {

using crud_testing::FakeTransport;

// Both clients share one fake transport, so calls() shows traffic from either of them.
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    consts::SetAdminForTesting(false);
    ASSERT_TRUE(Output_.Set("text"));
    dryRun = false;
  }
  void TearDown() override {
    (void)Output_.Set("text");
    dryRun = false;
    consts::SetAdminForTesting(std::nullopt);
  }
  // The flush brings text still held by the writer into out_. The stream is not cleared, so the
  // result covers everything printed since the test began, not just the last run.
  std::string Printed() {
    writer_.Flush();
    return out_.str();
  }

  // Declaration order matters: the clients are built from fake_ and writer_ is built on out_, so
  // each source has to come first.
  std::shared_ptr<FakeTransport> fake_ = std::make_shared<FakeTransport>();
  client::ServiceClient gateway_ = client::NewGatewayClient(fake_);
  client::ServiceClient admin_ = client::NewAdminGatewayClient(fake_);
  std::ostringstream out_;
  term::TabWriter writer_{out_, 0, 0, 2, ' ', term::TabWriter::kNone};
};

TEST_F(RunTest, DryRunPrintsTheRequestAndSendsNothing) {
  gateway::GetUserRequest req;
  req.set_name("accounts/a/users/u");
  dryRun = true;
  auto r = RunAndPrint<gateway::User>({}, gateway_, req, writer_);
  ASSERT_TRUE(r) << r.error().text();
  // The outer result is a success; only the optional inside is empty.
  EXPECT_FALSE(r->has_value());
  ASSERT_TRUE(Output_.Set("json"));
  ASSERT_TRUE(RunAndPrint<gateway::User>({}, gateway_, req, writer_));
  // Both runs wrote to the same stream, so the JSON form follows straight after the text line.
  EXPECT_EQ(Printed(), "Name: accounts/a/users/u\n{\n  \"name\": \"accounts/a/users/u\"\n}\n");
  EXPECT_TRUE(fake_->calls().empty());
}

TEST_F(RunTest, DryRunNeverShowsCredentials) {
  gateway::CreateSecretRequest req;
  req.set_parent("accounts/a");
  req.mutable_secret()->set_key_name("API_TOKEN");
  req.mutable_secret()->set_value("hunter2");
  dryRun = true;
  // The three forms print into one stream, which is then searched once for all of them.
  for (const char* form : {"text", "json", "flag"}) {
    ASSERT_TRUE(Output_.Set(form));
    ASSERT_TRUE(RunAndPrint<gateway::Secret>({}, gateway_, req, writer_));
  }
  std::string printed = Printed();
  EXPECT_EQ(printed.find("hunter2"), std::string::npos) << printed;
  // The key name must still appear; otherwise a printer that wrote nothing would pass the check
  // above.
  EXPECT_NE(printed.find("API_TOKEN"), std::string::npos) << printed;
  EXPECT_TRUE(fake_->calls().empty());
}

TEST_F(RunTest, HandleDryRunForDirectCalls) {
  gateway::DeleteDeploymentRequest req;
  req.set_name("accounts/a/deployments/d");
  auto sent = HandleDryRun(writer_, req);
  ASSERT_TRUE(sent);
  // False tells the command to go on and send the request itself.
  EXPECT_FALSE(*sent);
  EXPECT_EQ(Printed(), "");
  dryRun = true;
  auto dry = HandleDryRun(writer_, req);
  ASSERT_TRUE(dry);
  EXPECT_TRUE(*dry);
  EXPECT_EQ(Printed(), "Name: accounts/a/deployments/d\n");
}

TEST_F(RunTest, CallsTheMethodNamedAfterTheRequestAndPrintsTheReply) {
  gateway::User user;
  user.set_name("accounts/a/users/u");
  user.set_display_name("Ada");
  fake_->Reply("GetUser", user);
  gateway::GetUserRequest req;
  req.set_name("accounts/a/users/u");
  auto r = RunAndPrint<gateway::User>({}, gateway_, req, writer_);
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->display_name(), "Ada");
  std::string printed = Printed();
  // Only the first two lines are pinned, so the remaining fields of User may change without
  // breaking the test.
  EXPECT_TRUE(printed.starts_with("Name: accounts/a/users/u\nDisplay Name: Ada\n")) << printed;
  auto sent = fake_->RequestsTo<gateway::GetUserRequest>("GetUser");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].name(), "accounts/a/users/u");
}

// The request type comes from the admingateway package and the reply type from gateway. The method
// is looked up by the request's short name, and the full path below shows that the admin service
// was called.
TEST_F(RunTest, AdministratorRepliesThroughTheSameRunner) {
  gateway::ReservationUsage usage;
  usage.set_name("accounts/a/reservations/r/usages/u");
  fake_->Reply("GetReservationUsage", usage);
  admingateway::GetReservationUsageRequest req;
  req.set_name(usage.name());
  auto r = RunAndPrint<gateway::ReservationUsage>({}, admin_, req, writer_);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(fake_->calls().at(0).method, "/admingateway.AdminGateway/GetReservationUsage");
}

TEST_F(RunTest, Failures) {
  fake_->Fail("GetUser", 5, "user not found");
  gateway::GetUserRequest req;
  auto failed = RunAndPrint<gateway::User>({}, gateway_, req, writer_);
  ASSERT_FALSE(failed);
  // The transport's status code reaches the caller unchanged; 5 is NOT_FOUND.
  EXPECT_EQ(failed.error().code(), 5);

  // This reply takes the place of the failure set above, so the call now succeeds and the mismatch
  // between User and the expected Secret is what fails.
  fake_->Reply("GetUser", gateway::User());
  auto wrong = RunAndPrint<gateway::Secret>({}, gateway_, req, writer_);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text(), "unexpected response type: *gateway.User");

  // TestResource is not a request message, so the name derived from it matches no method and the
  // run stops before any call.
  auto none = RunAndPrint<gateway::TestResource>({}, gateway_, gateway::TestResource(), writer_);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "method TestResource not found on client");

  // A reply that cannot be written as JSON fails the command instead of printing nothing.
  gateway::User bad;
  // A protobuf Timestamp ends at 253402300799 seconds; one more is out of range, and the JSON
  // conversion refuses it.
  bad.mutable_create_time()->set_seconds(253402300800);  // after the year 9999
  fake_->Reply("GetUser", bad);
  ASSERT_TRUE(Output_.Set("json"));
  auto unprintable = RunAndPrint<gateway::User>({}, gateway_, req, writer_);
  ASSERT_FALSE(unprintable);
  EXPECT_TRUE(unprintable.error().text().starts_with("error marshaling to JSON: "))
      << unprintable.error().text();
  // This covers all four runs above: none of them wrote anything before failing.
  EXPECT_EQ(Printed(), "");
}

TEST(OutputTest, ExactNamesOnly) {
  Output o;
  EXPECT_EQ(o.String(), "text");
  EXPECT_EQ(o.Type(), "Output");
  ASSERT_TRUE(o.Set("flag"));
  // Names are case-sensitive, and a refused value leaves the earlier one in place, so the output
  // stays "flag".
  auto r = o.Set("JSON");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "invalid output: JSON");
  EXPECT_EQ(o.String(), "flag");
}

TEST(OutputTest, FlagSetReportsBadValues) {
  cli::FlagSet set;
  set.AddFlagSet(FlagSet());
  auto r = set.Parse({"-o", "JSON"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "invalid argument \"JSON\" for \"-o, --output\" flag: invalid output: JSON");
  // The parse works on the shared Output_, which has to be "text" when this test starts;
  // RunTest::TearDown restores that value.
  EXPECT_EQ(Output_.String(), "text");
  ASSERT_NE(FlagSet().Lookup("dry-run"), nullptr);
  EXPECT_EQ(FlagSet().Lookup("dry-run")->usage, "Print the request proto without running it.");
}

// The deployment commands' use of the inline block.
class InlineTest : public RunTest {
 protected:
  // The deployment carries a count of 8 and the shape a count of 4, so the printed number tells
  // which message it came from. The deployment's own reply is not set here, which lets a test
  // change deployment_ first.
  void SetUp() override {
    RunTest::SetUp();
    deployment_.set_name("accounts/a/deployments/d");
    deployment_.set_deployment_shape("accounts/a/deploymentShapes/s/versions/1");
    deployment_.set_accelerator_count(8);
    gateway::DeploymentShapeVersion version;
    version.set_name(deployment_.deployment_shape());
    version.mutable_snapshot()->set_accelerator_count(4);
    fake_->Reply("GetDeploymentShapeVersion", version);
    req_.set_name(deployment_.name());
  }
  // To be called again after deployment_ changes, so that the fake answers with the new state.
  void ReplyDeployment() { fake_->Reply("GetDeployment", deployment_); }
  tlerror::Result<std::optional<gateway::Deployment>> Run(std::string field = "deployment_shape",
                                                          FieldExtractor extractor = Snapshot) {
    // The options keep only the address of the temporary DeploymentShapeVersion. It lives until
    // the end of this full expression, which is long enough for the call.
    return RunAndPrintWithInline<gateway::Deployment>(
        {}, gateway_, req_, writer_, std::move(field), gateway::DeploymentShapeVersion(),
        std::move(extractor), {"accelerator_type", "accelerator_count", "precision", "enable_addons"});
  }
  static tlerror::Result<std::unique_ptr<google::protobuf::Message>> Snapshot(
      const google::protobuf::Message& m) {
    const auto* v = dynamic_cast<const gateway::DeploymentShapeVersion*>(&m);
    if (!v || !v->has_snapshot()) return tlerror::Fail("expected DeploymentShapeVersion with snapshot");
    // Returns a copy, because the fetched version is destroyed when expand returns.
    return std::make_unique<gateway::DeploymentShape>(v->snapshot());
  }

  gateway::Deployment deployment_;
  gateway::GetDeploymentRequest req_;
};

TEST_F(InlineTest, TextShowsTheShapeInPlaceAndHidesItsFields) {
  ReplyDeployment();
  auto r = Run();
  ASSERT_TRUE(r) << r.error().text();
  std::string printed = Printed();
  // The two spaces after the heading show that the shape is nested under the field's own label.
  EXPECT_NE(printed.find("\nDeployment Shape:\n  "), std::string::npos) << printed;
  EXPECT_NE(printed.find("  Accelerator Count: 4\n"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("Accelerator Count: 8"), std::string::npos) << printed;
  // The shape's own fields all print; the deployment's copies of them do not.
  EXPECT_NE(printed.find("\n  Enable Addons: false\n"), std::string::npos) << printed;
  // A line starting at column zero would be the deployment's own copy; the shape's line is
  // indented and does not match.
  EXPECT_EQ(printed.find("\nEnable Addons"), std::string::npos) << printed;
  auto fetched = fake_->RequestsTo<gateway::GetDeploymentShapeVersionRequest>("GetDeploymentShapeVersion");
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0].name(), deployment_.deployment_shape());
  // expand sets only the name on the request it builds.
  EXPECT_FALSE(fetched[0].has_read_mask());
}

TEST_F(InlineTest, OtherFormsAndEmptyShapesFetchNothing) {
  ReplyDeployment();
  ASSERT_TRUE(Output_.Set("json"));
  ASSERT_TRUE(Run());
  // JSON keeps the deployment's own count, since suppressed fields apply only when the inline
  // block shows.
  EXPECT_NE(Printed().find("\"accelerator_count\": 8"), std::string::npos);
  ASSERT_TRUE(Output_.Set("text"));
  // With no shape name there is nothing to expand, so the text form prints the deployment's count
  // of 8 again.
  deployment_.clear_deployment_shape();
  ReplyDeployment();
  ASSERT_TRUE(Run());
  EXPECT_NE(Printed().find("Accelerator Count: 8\n"), std::string::npos);
  EXPECT_TRUE(
      fake_->RequestsTo<gateway::GetDeploymentShapeVersionRequest>("GetDeploymentShapeVersion").empty());
}

TEST_F(InlineTest, Failures) {
  ReplyDeployment();
  // A wrong field name or type fails after the deployment arrives but before the shape is fetched.
  auto missing = Run("no_such_field");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "field no_such_field not found on response");
  auto not_string = Run("accelerator_count");
  ASSERT_FALSE(not_string);
  EXPECT_EQ(not_string.error().text(), "field accelerator_count must be a string for expansion");
  // Here the fetch succeeds and the extractor refuses the message; expand adds the prefix to its
  // error.
  auto extract = Run("deployment_shape", [](const google::protobuf::Message&) {
    return tlerror::Result<std::unique_ptr<google::protobuf::Message>>(tlerror::Fail("no snapshot"));
  });
  ASSERT_FALSE(extract);
  EXPECT_EQ(extract.error().text(), "field extraction failed: no snapshot");
  fake_->Fail("GetDeploymentShapeVersion", 5, "shape version not found");
  auto gone = Run();
  ASSERT_FALSE(gone);
  // A failed fetch is passed on without a prefix, with its code intact.
  EXPECT_EQ(gone.error().code(), 5);
  EXPECT_EQ(Printed(), "");
}

}  // namespace
}  // namespace crud
