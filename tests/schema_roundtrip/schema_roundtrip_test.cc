// Fully populated resources through the client and the local gateway and back:
// Create, then Get, compared field by field. A field whose number, type or
// label the two ends see differently, or that the call path drops, shows up
// as a difference; the call log adds the JSON form of the same request.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "admin_gateway/deployment_experiment.pb.h"
#include "control_plane/client/service_client.h"
#include "control_plane/client/transport.h"
#include "gateway/deployment.pb.h"
#include "gateway/deployment_experiment.pb.h"
#include "gateway/reinforcement_fine_tuning_job.pb.h"
#include "tests/fakegw/fakegw_fixture.h"
#include "tests/schema_roundtrip/populate.h"

namespace schema_roundtrip {
namespace {

namespace pb = google::protobuf;
using pb::util::MessageDifferencer;

constexpr char kParent[] = "accounts/test-account";

// Empty when equal, else one line per difference.
std::string Differences(const pb::Message& want, const pb::Message& got,
                        const std::vector<std::string>& ignored_top_level = {}) {
  // Compares exactly, floating-point values included. The report must be attached before Compare,
  // which fills it.
  MessageDifferencer differ;
  std::string report;
  differ.ReportDifferencesToString(&report);
  for (const std::string& name : ignored_top_level) {
    const pb::FieldDescriptor* f = want.GetDescriptor()->FindFieldByName(name);
    // A misspelled or renamed field fails the test here rather than being quietly left in the
    // comparison.
    EXPECT_NE(f, nullptr) << name;
    // Ignores this field of want's own type only. A create_time in a nested message of another
    // type is still compared.
    if (f != nullptr) differ.IgnoreField(f);
  }
  // The result of Compare decides, because the report can hold lines about ignored fields even
  // when the messages are equal.
  return differ.Compare(want, got) ? "" : report;
}

// A message with every field set, checked to be so.
template <class M>
M Full(int* next) {
  M m;
  PopulateResult filled = Populate(&m, next);
  // Checks are EXPECTs because a fatal ASSERT cannot be used in a function that returns a value.
  // This one fails for a type that contains itself, whose inner field Populate leaves empty.
  EXPECT_TRUE(filled.skipped.empty()) << ::testing::PrintToString(filled.skipped);
  EXPECT_EQ(UnpopulatedFields(m), std::vector<std::string>{});
  // A coarse check that filling went into lists and nested messages: more leaves were written than
  // the message has direct fields.
  EXPECT_GT(filled.values, m.GetDescriptor()->field_count());
  return m;
}

// The completeness check itself must see a missing field, nested ones too.
TEST(Populate, UnpopulatedFieldsNamesWhatIsMissing) {
  gateway::Deployment empty;
  // With nothing set, each direct field is reported once, every oneof member included, and nothing
  // beneath them.
  EXPECT_EQ(UnpopulatedFields(empty).size(), static_cast<size_t>(empty.GetDescriptor()->field_count()));

  int next = 1;
  gateway::Deployment full;
  ASSERT_TRUE(Populate(&full, &next).skipped.empty());
  ASSERT_EQ(UnpopulatedFields(full), std::vector<std::string>{});
  // One gap of each kind: a plain field, a field in a nested message and a map.
  full.clear_display_name();
  full.mutable_autoscaling_policy()->clear_scale_up_window();
  full.mutable_annotations()->clear();
  // The paths come in the order the schema declares the fields, not the order they were cleared,
  // so annotations precedes the scaling policy.
  EXPECT_EQ(UnpopulatedFields(full),
            (std::vector<std::string>{"Deployment.display_name", "Deployment.annotations",
                                      "Deployment.autoscaling_policy.scale_up_window"}));
}

// Each test starts a gateway through the fixture and keeps it in gw_, so the call log can be
// checked for a single call.
class SchemaRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    auto gw = fakegw::Fixture::Start();
    ASSERT_TRUE(gw) << gw.error().text();
    gw_ = std::move(*gw);
    auto channel = client::Dial(gw_->address(), {.insecure = true, .user_agent = "tessctl/test"});
    ASSERT_TRUE(channel) << channel.error().text();
    conn_ = std::make_shared<client::ChannelTransport>(*channel);
  }

  // Both clients share one connection and differ in the service they address.
  client::ServiceClient Gateway() const { return client::NewGatewayClient(conn_); }
  client::ServiceClient Admin() const { return client::NewAdminGatewayClient(conn_); }

  // The gateway logged the request as JSON; read back, it is the request sent.
  void ExpectLoggedAs(const std::string& method, const pb::Message& sent) const {
    auto calls = gw_->CallsTo(method);
    // A fatal failure leaves only this helper, and the test goes on. Exactly one call is wanted,
    // since only the first is read below.
    ASSERT_EQ(calls.size(), 1u) << method;
    ASSERT_TRUE(calls[0]["request"].is_object()) << method << ": " << calls[0].dump();
    // New makes an empty message of the same concrete type as sent and hands over its ownership.
    std::unique_ptr<pb::Message> parsed(sent.New());
    // Default parsing rejects unknown names, so a logged field that the schema lacks fails here
    // instead of being dropped.
    auto st = pb::util::JsonStringToMessage(calls[0]["request"].dump(), parsed.get());
    ASSERT_TRUE(st.ok()) << method << ": " << st.ToString();
    EXPECT_EQ(Differences(sent, *parsed), "") << method;
  }

  std::unique_ptr<fakegw::Fixture> gw_;
  std::shared_ptr<client::Transport> conn_;
};

TEST_F(SchemaRoundTrip, FullDeployment) {
  // Starting at 1 keeps the first number drawn from being a zero that looks unset.
  int next = 1;
  const auto sent = Full<gateway::Deployment>(&next);
  gateway::CreateDeploymentRequest create;
  create.set_parent(kParent);
  create.set_deployment_id("full");
  *create.mutable_deployment() = sent;

  auto created = Gateway().Call<gateway::Deployment>(create);
  ASSERT_TRUE(created) << created.error().text();
  EXPECT_EQ(created->name(), "accounts/test-account/deployments/full");
  // The gateway names the resource and stamps its times; the rest is the sender's.
  EXPECT_EQ(Differences(sent, *created, {"name", "create_time", "update_time"}), "");
  // The Filler takes the first message member of a oneof; this confirms that the choice came back
  // as the same member.
  EXPECT_EQ(created->preconfig_case(), gateway::Deployment::kAutoTune);

  gateway::GetDeploymentRequest get;
  get.set_name(created->name());
  auto got = Gateway().Call<gateway::Deployment>(get);
  ASSERT_TRUE(got) << got.error().text();
  // Nothing is ignored this time: the name and times stamped at creation must be stored and
  // returned unchanged.
  EXPECT_EQ(Differences(*created, *got), "");
  // Compares the whole create request, parent and id included, not just the resource.
  ExpectLoggedAs("CreateDeployment", create);
}

TEST_F(SchemaRoundTrip, FullReinforcementFineTuningJob) {
  int next = 1;
  const auto sent = Full<gateway::ReinforcementFineTuningJob>(&next);
  gateway::CreateReinforcementFineTuningJobRequest create;
  create.set_parent(kParent);
  create.set_reinforcement_fine_tuning_job_id("full");
  *create.mutable_reinforcement_fine_tuning_job() = sent;

  auto created = Gateway().Call<gateway::ReinforcementFineTuningJob>(create);
  ASSERT_TRUE(created) << created.error().text();
  // The name is built from the parent, the collection and the id in the request, replacing the one
  // Populate wrote into the resource.
  EXPECT_EQ(created->name(), "accounts/test-account/reinforcementFineTuningJobs/full");
  // A job has no update time to stamp.
  EXPECT_EQ(Differences(sent, *created, {"name", "create_time"}), "");

  gateway::GetReinforcementFineTuningJobRequest get;
  get.set_name(created->name());
  auto got = Gateway().Call<gateway::ReinforcementFineTuningJob>(get);
  ASSERT_TRUE(got) << got.error().text();
  // Compared with the created job rather than the one sent, so the stamped fields count too.
  EXPECT_EQ(Differences(*created, *got), "");
  ExpectLoggedAs("CreateReinforcementFineTuningJob", create);
}

TEST_F(SchemaRoundTrip, FullDeploymentExperimentThroughTheAdministratorService) {
  int next = 1;
  const auto sent = Full<gateway::DeploymentExperiment>(&next);
  // The request belongs to the administrator package, while the resource inside it is the gateway
  // package's own type.
  admingateway::CreateDeploymentExperimentRequest create;
  create.set_parent(kParent);
  create.set_deployment_experiment_id("full");
  *create.mutable_deployment_experiment() = sent;

  auto created = Admin().Call<gateway::DeploymentExperiment>(create);
  ASSERT_TRUE(created) << created.error().text();
  EXPECT_EQ(created->name(), "accounts/test-account/deploymentExperiments/full");
  EXPECT_EQ(Differences(sent, *created, {"name", "create_time", "update_time"}), "");
  // As with the deployment, the first message member of the oneof is the one filled.
  EXPECT_EQ(created->traffic_source_case(), gateway::DeploymentExperiment::kTrafficForker);

  admingateway::GetDeploymentExperimentRequest get;
  get.set_name(created->name());
  auto got = Admin().Call<gateway::DeploymentExperiment>(get);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(Differences(*created, *got), "");
  // The full path is needed because both services have a method of this name.
  ExpectLoggedAs("/admingateway.AdminGateway/CreateDeploymentExperiment", create);
  // Shows that the call did not reach the ordinary service, which a reply of the same type could
  // not reveal.
  EXPECT_TRUE(gw_->CallsTo("/gateway.Gateway/CreateDeploymentExperiment").empty());
}

}  // namespace
}  // namespace schema_roundtrip
