// The call path against an independent gRPC stack: a Python server, reading the
// schema from the build's descriptor set, checks what the client sent and answers
// with a fixture resource that the client must read back field for field.
#include <gtest/gtest.h>

#include "control_plane/client/service_client.h"
#include "control_plane/client/transport.h"
#include "gateway/test_resource.pb.h"
#include "google/longrunning/operations.pb.h"
#include "tests/fakegw/child_process.h"

namespace {

// Each test gets its own directory, server process and client. The directory is declared first and
// so destroyed last, after the server that writes into it.
class PyCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing interpreter skips the test instead of failing it. A skip or a failed ASSERT here
    // also keeps the test body from running, so ops_ is not used while null.
    if (!std::filesystem::exists(PYCHECK_PYTHON)) GTEST_SKIP() << PYCHECK_PYTHON << " is missing";
    auto child = fakegw::ChildProcess::Start({PYCHECK_PYTHON, PYCHECK_SERVER, "--descriptor-set",
                                              TESSCTL_DESCRIPTOR_SET, "--port-file", (dir_.path() / "port").string()},
                                             dir_.path() / "server.out");
    ASSERT_TRUE(child) << child.error().text();
    server_ = std::move(*child);
    // No port is passed to the server; it picks one and reports it through this file. The server's
    // output is added to the failure message because the cause is likely to be there.
    ASSERT_TRUE(server_.WaitForFile(dir_.path() / "port")) << server_.Output();
    int port = 0;
    std::ifstream(dir_.path() / "port") >> port;
    auto channel = client::Dial(fmt::format("127.0.0.1:{}", port), {.insecure = true, .user_agent = "tessctl/pycheck"});
    ASSERT_TRUE(channel);
    auto conn = std::make_shared<client::ChannelTransport>(*channel);
    // The callback ignores its argument and returns the same key for each call, a fixed value that
    // the server can expect.
    auto creds = std::make_shared<client::MetadataTransport>(conn, [](std::string_view) {
      return tlerror::Result<client::Metadata>(client::Metadata{{"x-api-key", "py-key"}});
    });
    ops_ = std::make_unique<client::ServiceClient>(client::NewOperationsClient(creds));
  }

  fakegw::TempDir dir_;
  fakegw::ChildProcess server_;
  std::unique_ptr<client::ServiceClient> ops_;
};

TEST_F(PyCheck, RequestDecodedAndReplyReadBack) {
  google::longrunning::ListOperationsRequest req;
  req.set_name("operations");
  req.set_filter("done = false");
  // A negative int32 travels sign-extended as a ten-byte varint, which a plain positive size would
  // not exercise.
  req.set_page_size(-3);
  // One character outside ASCII, two bytes in UTF-8, shows that text is not altered on the way.
  req.set_page_token("t\u00e9");
  auto reply = ops_->Call<google::longrunning::ListOperationsResponse>(req);
  ASSERT_TRUE(reply) << reply.error().text() << "\n" << server_.Output();
  // Fatal, because the indexed reads below would be out of range on a shorter list.
  ASSERT_EQ(reply->operations_size(), 2);
  EXPECT_EQ(reply->next_page_token(), "n2");

  const auto& failed = reply->operations(1);
  EXPECT_EQ(failed.name(), "operations/b");
  // error and response share a oneof, so this operation cannot carry a response as well.
  ASSERT_TRUE(failed.has_error());
  EXPECT_EQ(failed.error().code(), 5);
  EXPECT_EQ(failed.error().message(), "gone");

  const auto& done = reply->operations(0);
  EXPECT_TRUE(done.done());
  ASSERT_TRUE(done.has_response());
  EXPECT_EQ(done.response().type_url(), "type.googleapis.com/gateway.TestResource");
  gateway::TestResource r;
  // UnpackTo compares the type name after the slash in the URL and returns false on a mismatch or
  // on bytes that do not parse.
  ASSERT_TRUE(done.response().UnpackTo(&r));
  EXPECT_EQ(r.name(), "accounts/a/testResources/t");
  // This value and the next are exact in binary, so plain equality is enough.
  EXPECT_EQ(r.f2(), -2.5);
  EXPECT_EQ(r.f3(), 0.25f);
  EXPECT_EQ(r.f4(), -4);
  // Outside the 32-bit range, so a field cut to 32 bits would show.
  EXPECT_EQ(r.f5(), -5000000000);
  EXPECT_EQ(r.f6(), 4000000000u);
  // Above the largest signed 64-bit value, about 9.2e18, so reading the field as signed would turn
  // it negative.
  EXPECT_EQ(r.f7(), 18000000000000000000ull);
  EXPECT_EQ(r.f8(), -8);
  EXPECT_EQ(r.f9(), -9000000000);
  EXPECT_EQ(r.f10(), 4000000010u);
  EXPECT_EQ(r.f11(), 18000000000000000011ull);
  EXPECT_EQ(r.f12(), -12);
  EXPECT_EQ(r.f13(), -13000000000);
  EXPECT_TRUE(r.f14());
  EXPECT_EQ(r.f15(), "f\u00fcnfzehn");
  EXPECT_EQ(r.f16().seconds(), 1700000000);
  EXPECT_EQ(r.f16().nanos(), 16);
  EXPECT_EQ(static_cast<int>(r.f18()), 2);  // undeclared, kept as sent
  EXPECT_EQ(r.f19(), gateway::ONE);
  EXPECT_EQ(r.f20().foo(), "twenty");
  EXPECT_EQ(r.f21().bar(), "twenty-one");
  EXPECT_EQ(r.f22().year(), 2024);
  EXPECT_EQ(r.f22().month(), 2);
  EXPECT_EQ(r.f22().day(), 29);
  EXPECT_EQ(r.f23(), "23");
  EXPECT_EQ(r.f24(), "24");
  EXPECT_EQ(r.f25(), "25");
  EXPECT_EQ(r.f26(), "26");
  EXPECT_EQ(r.f27(), "27");
  EXPECT_EQ(r.f28().baz(), "28");
  EXPECT_EQ(r.f29().qux(), "29");
  EXPECT_EQ(r.f30().quux(), "30");
  EXPECT_EQ(r.f31().grault().fred(), "31");
  // Anything the server sent in r under a number the C++ schema lacks would be kept here, so this
  // catches fields that the checks above cannot name. It covers r itself, not the messages inside
  // it.
  EXPECT_EQ(r.GetReflection()->GetUnknownFields(r).field_count(), 0);
}

TEST_F(PyCheck, DurationRequestAndStatusError) {
  google::longrunning::WaitOperationRequest wait;
  wait.set_name("operations/w");
  wait.mutable_timeout()->set_seconds(5);
  // Seconds and nanos both differ from zero, so losing either half of the duration would change
  // the request.
  wait.mutable_timeout()->set_nanos(500);
  auto waited = ops_->Invoke("WaitOperation", wait);
  ASSERT_TRUE(waited) << waited.error().text() << "\n" << server_.Output();
  // Invoke takes the method by name and returns a message of the base type. The cast to a
  // reference throws if the reply is of another type.
  EXPECT_EQ(dynamic_cast<google::longrunning::Operation&>(**waited).name(), "operations/w");

  google::longrunning::GetOperationRequest get;
  get.set_name("operations/missing");
  auto missing = ops_->Call<google::longrunning::Operation>(get);
  ASSERT_FALSE(missing);
  // The status code appears by name and the server's message follows unchanged.
  EXPECT_EQ(missing.error().text(), "rpc error: code = NotFound desc = operation operations/missing not found");
}

}  // namespace
