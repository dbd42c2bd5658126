/*
 * Checks how a ServiceClient gets from a protobuf message to a method, sends it, and turns the
 * reply bytes back into a message. Each client here sits on a RecordingTransport, whose `reply`
 * and `error` script the answer and whose `seen` shows what reached the connection, or that
 * nothing did. Tests of a service that may not be linked in look at its descriptor first and skip
 * themselves. The last test needs no client: it compares a serialized fixture with bytes written
 * by hand.
 */
#include "control_plane/client/service_client.h"

#include <google/protobuf/empty.pb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/test_resource.pb.h"
#include "google/longrunning/operations.pb.h"

namespace client {
namespace {

namespace pb = google::protobuf;

// Records what reaches the connection and answers from a script.
class RecordingTransport : public Transport {
 public:
  struct Seen {
    std::string method;
    std::string request;
    CallContext ctx;
  };

  // The call is recorded before the script is consulted, so a call answered with an error appears
  // in `seen` too. A set `error` wins over `reply`; with neither set, the answer is a success of
  // zero bytes.
  tlerror::Result<grpc::ByteBuffer> Unary(std::string_view method, const grpc::ByteBuffer& request,
                                          const CallContext& ctx) override {
    seen.push_back({std::string(method), FromByteBuffer(request), ctx});
    if (error) return std::unexpected(*error);
    return ToByteBuffer(reply);
  }

  std::vector<Seen> seen;
  std::string reply;
  std::optional<tlerror::Error> error;
};

// Builds an empty message from its full type name, so a test can use a type without naming its
// class. Only types linked into this binary are found; any other name gives nullptr, which callers
// check before dereferencing. The prototype stays with the factory, while the new instance belongs
// to the caller.
std::unique_ptr<pb::Message> NewMessage(const std::string& full_name) {
  const auto* d = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(full_name);
  if (!d) return nullptr;
  return std::unique_ptr<pb::Message>(pb::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

// Lookup by request rests on this rule: "Request" is cut only where it ends the name. At the front
// ("RequestLog") or followed by another letter ("GetDeploymentRequests") it stays.
TEST(MethodNameForRequest, DropsAFinalRequestOnly) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"GetDeploymentRequest", "GetDeployment"},
      {"GetDpoJobMetricsFileRequest", "GetDpoJobMetricsFile"},
      {"CreateMoveDeploymentOperationRequest", "CreateMoveDeploymentOperation"},
      {"XRequest", "X"},
      {"Request", ""},  // seven characters: longer than six, so the suffix goes
      {"RequestLog", "RequestLog"},
      {"GetDeploymentRequests", "GetDeploymentRequests"},
      {"Deployment", "Deployment"},
  };
  for (const auto& c : cases) EXPECT_EQ(MethodNameForRequest(c.in), c.out) << c.in;
}

TEST(ServiceClient, FindsTheMethodNamedAfterTheRequest) {
  auto transport = std::make_shared<RecordingTransport>();
  ServiceClient ops = NewOperationsClient(transport);
  google::longrunning::GetOperationRequest get;
  const auto* m = ops.FindMethodForRequest(get);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(FullMethodName(*m), "/google.longrunning.Operations/GetOperation");
  EXPECT_EQ(ops.FindMethod("getOperation"), nullptr);  // exact case
  EXPECT_EQ(ops.FindMethod("Nope"), nullptr);
  // A message that no method is named after finds nothing, and calls nothing.
  gateway::TestResource r;
  EXPECT_EQ(ops.FindMethodForRequest(r), nullptr);
  auto reply = ops.InvokeForRequest(r);
  ASSERT_FALSE(reply);
  // "TestResource" has no suffix to cut, so the whole name is searched for and shows up in the
  // error.
  EXPECT_EQ(reply.error().text(), "method TestResource not found on client");
  EXPECT_TRUE(transport->seen.empty());
}

TEST(ServiceClient, GatewayRequestsThatBreakTheNamingRule) {
  auto transport = std::make_shared<RecordingTransport>();
  ServiceClient gw = NewGatewayClient(transport);
  // service() is null when the descriptor is not linked in, and the method loop below dereferences
  // it, so the skip has to come first.
  if (!gw.service()) GTEST_SKIP() << "gateway.Gateway is not in this build";
  auto get = NewMessage("gateway.GetDeploymentRequest");
  ASSERT_NE(get, nullptr);
  ASSERT_NE(gw.FindMethodForRequest(*get), nullptr);
  EXPECT_EQ(gw.FindMethodForRequest(*get)->name(), "GetDeployment");

  // Cutting the suffix from the first name gives "GetDpoJobMetricsFile", but the method is
  // "GetDpoJobMetricsFileEndpoint", so lookup by request misses. Such methods are reached by their
  // own name.
  for (auto [request, method] : {std::pair{"gateway.GetDpoJobMetricsFileRequest", "GetDpoJobMetricsFileEndpoint"},
                                 std::pair{"gateway.GetReinforcementFineTuningJobMetricsFileRequest",
                                           "GetReinforcementFineTuningJobMetricsFileEndpoint"}}) {
    auto req = NewMessage(request);
    ASSERT_NE(req, nullptr) << request;
    EXPECT_EQ(gw.FindMethodForRequest(*req), nullptr) << request;
    const auto* m = gw.FindMethod(method);
    ASSERT_NE(m, nullptr) << method;
    // A pool holds one descriptor per type, so equal pointers mean the method takes exactly this
    // message type.
    EXPECT_EQ(m->input_type(), req->GetDescriptor());
  }
  // The request-name rule holds for every other method.
  int off_rule = 0;
  for (int i = 0; i < gw.service()->method_count(); ++i) {
    const auto* m = gw.service()->method(i);
    if (MethodNameForRequest(m->input_type()->name()) != m->name()) ++off_rule;
  }
  // The two are the Endpoint methods above. Another method that strays from the rule changes this
  // count and fails the test, a sign that callers must invoke it by name.
  EXPECT_EQ(off_rule, 2);
}

TEST(ServiceClient, AdminRequestsThatBreakTheNamingRule) {
  auto transport = std::make_shared<RecordingTransport>();
  ServiceClient admin = NewAdminGatewayClient(transport);
  if (!admin.service()) GTEST_SKIP() << "admingateway.AdminGateway is not in this build";
  // Here the request name has extra words at both ends: cutting the suffix gives
  // "CreateMoveDeploymentOperation", while the method is plain "MoveDeployment".
  for (auto [request, method] :
       {std::pair{"admingateway.CreateMoveDeploymentOperationRequest", "MoveDeployment"},
        std::pair{"admingateway.CreateConvertDeploymentToShardOperationRequest", "ConvertDeploymentToShard"}}) {
    auto req = NewMessage(request);
    ASSERT_NE(req, nullptr) << request;
    EXPECT_EQ(admin.FindMethodForRequest(*req), nullptr) << request;
    ASSERT_NE(admin.FindMethod(method), nullptr) << method;
    EXPECT_EQ(admin.FindMethod(method)->input_type(), req->GetDescriptor());
  }
}

TEST(ServiceClient, SendsTheRequestUnchangedAndRepliesWithTheGeneratedType) {
  auto transport = std::make_shared<RecordingTransport>();
  google::longrunning::Operation answer;
  answer.set_name("operations/op-1");
  answer.set_done(true);
  transport->reply = answer.SerializeAsString();
  ServiceClient ops = NewOperationsClient(transport);

  google::longrunning::GetOperationRequest req;
  req.set_name("operations/op-1");
  CallContext ctx;
  // A fixed instant makes the comparison below exact. The recording transport never acts on a
  // deadline, so it does not matter that this one may have passed.
  ctx.deadline = Clock::time_point(std::chrono::seconds(1'700'000'000));
  ctx.metadata = {{"x-api-key", "k"}, {"tessaline-act-as", "someone"}};

  auto reply = ops.Invoke("GetOperation", req, ctx);
  ASSERT_TRUE(reply) << reply.error().text();
  // The cast succeeds only for the compiled Operation class; a dynamic message with the same
  // fields would give nullptr.
  auto* op = dynamic_cast<google::longrunning::Operation*>(reply->get());
  ASSERT_NE(op, nullptr) << "reply is not the generated type";
  EXPECT_EQ(op->name(), "operations/op-1");
  EXPECT_TRUE(op->done());

  ASSERT_EQ(transport->seen.size(), 1u);
  EXPECT_EQ(transport->seen[0].method, "/google.longrunning.Operations/GetOperation");
  EXPECT_EQ(transport->seen[0].request, req.SerializeAsString());
  EXPECT_EQ(transport->seen[0].ctx.deadline, ctx.deadline);
  EXPECT_EQ(transport->seen[0].ctx.metadata, ctx.metadata);

  // The typed form reaches the same method by the request's name.
  auto typed = ops.Call<google::longrunning::Operation>(req);
  ASSERT_TRUE(typed) << typed.error().text();
  EXPECT_EQ(typed->name(), "operations/op-1");
  EXPECT_EQ(transport->seen.back().ctx.metadata, Metadata{});  // a call without context adds nothing
  EXPECT_FALSE(transport->seen.back().ctx.deadline);
}

// The transport is left unscripted, so the reply has zero bytes. That is the valid encoding of a
// message with no fields set, and it must come back as a real object, not as a null pointer or an
// error.
TEST(ServiceClient, EmptyReplyIsAnEmptyMessage) {
  auto transport = std::make_shared<RecordingTransport>();
  ServiceClient ops = NewOperationsClient(transport);
  google::longrunning::DeleteOperationRequest req;
  req.set_name("operations/x");
  auto reply = ops.Invoke("DeleteOperation", req);
  ASSERT_TRUE(reply) << reply.error().text();
  ASSERT_NE(*reply, nullptr);
  EXPECT_NE(dynamic_cast<pb::Empty*>(reply->get()), nullptr);
  EXPECT_TRUE(ops.Call<pb::Empty>(req));
}

// Each row goes through both Invoke and Call, which must report the same text. The first two rows
// fail in the transport, and the client adds no context of its own. The third reaches the client
// as a success and fails only in decoding, which gives an Internal status with an empty
// description.
TEST(ServiceClient, FailuresGiveNoReply) {
  struct Case {
    const char* what;
    std::optional<tlerror::Error> transport_error;
    std::string reply_bytes;
    std::string error_text;
  } cases[] = {
      {"status passes through unchanged", tlerror::Error::FromRpc(5, "deployment \"x\" not found"), "",
       "rpc error: code = NotFound desc = deployment \"x\" not found"},
      {"a layer's own error passes through", tlerror::Error("error getting ID token: expired"), "",
       "error getting ID token: expired"},
      // Field 1 (name) claims 100 bytes and has 1.
      {"undecodable reply", std::nullopt, std::string("\x0a\x64x", 3), "rpc error: code = Internal desc = "},
  };
  for (const auto& c : cases) {
    auto transport = std::make_shared<RecordingTransport>();
    transport->error = c.transport_error;
    transport->reply = c.reply_bytes;
    ServiceClient ops = NewOperationsClient(transport);
    google::longrunning::GetOperationRequest req;
    auto generic = ops.Invoke("GetOperation", req);
    ASSERT_FALSE(generic) << c.what;
    EXPECT_EQ(generic.error().text(), c.error_text) << c.what;
    auto typed = ops.Call<google::longrunning::Operation>(req);
    ASSERT_FALSE(typed) << c.what;
    EXPECT_EQ(typed.error().text(), c.error_text) << c.what;
  }
}

// The first half passes the wrong request type, the second asks for the wrong reply type. The
// check of `seen` at the end covers both: neither mismatch may cost a remote call.
TEST(ServiceClient, RefusesMismatchedTypesBeforeCalling) {
  auto transport = std::make_shared<RecordingTransport>();
  ServiceClient ops = NewOperationsClient(transport);
  google::longrunning::ListOperationsRequest list;
  auto wrong_request = ops.Invoke("GetOperation", list);
  ASSERT_FALSE(wrong_request);
  EXPECT_EQ(wrong_request.error().text(),
            "method GetOperation takes google.longrunning.GetOperationRequest, not "
            "google.longrunning.ListOperationsRequest");
  google::longrunning::GetOperationRequest get;
  auto wrong_reply = ops.Call<pb::Empty>(get);
  ASSERT_FALSE(wrong_reply);
  EXPECT_EQ(wrong_reply.error().text(),
            "method GetOperation returns google.longrunning.Operation, not google.protobuf.Empty");
  EXPECT_TRUE(transport->seen.empty());
}

// What the call path puts on the wire for the fixture: the field numbers, wire types
// and encodings of the schema, checked against bytes written out by hand.
TEST(ServiceClient, FixtureWireFormat) {
  // Each setter has one line in kWire, in the same order. The comparison relies on the serializer
  // writing fields by ascending number, so a new field belongs at its numeric place in both lists.
  gateway::TestResource r;
  r.set_name("n");
  r.set_f2(1.0);                                     // 2: fixed64 double
  r.set_f3(1.0f);                                    // 3: fixed32 float
  r.set_f4(-1);                                      // 4: int32 sign-extended to ten bytes
  r.set_f5(1);                                       // 5: int64
  r.set_f6(1);                                       // 6: uint32
  r.set_f7(1);                                       // 7: uint64
  r.set_f8(-1);                                      // 8: sint32 zigzag
  r.set_f9(-2);                                      // 9: sint64 zigzag
  r.set_f10(1);                                      // 10: fixed32
  r.set_f11(1);                                      // 11: fixed64
  r.set_f12(-1);                                     // 12: sfixed32
  r.set_f13(-1);                                     // 13: sfixed64
  r.set_f14(true);                                   // 14: bool
  r.set_f15("s");                                    // 15
  r.mutable_f16()->set_seconds(1);                   // 16: Timestamp
  r.set_f18(gateway::TestResource::ONE);             // 18, after the unassigned 17
  r.set_f19(gateway::ONE);                           // 19
  r.mutable_f20()->set_foo("a");                     // 20: InnerMessage.foo = 1
  r.mutable_f21()->set_bar("b");                     // 21: OuterMessage.bar = 1
  r.mutable_f22()->set_year(2024);                   // 22: Date.year = 1
  r.mutable_f31()->mutable_grault()->set_fred("f");  // 31.6.3

  // Each line is a tag and its value. A tag is field number * 8 + wire type: field 2 as fixed64
  // gives 2*8+1 = 0x11. From field 16 on it takes two bytes: 16*8+2 = 130 becomes 82 01. Zigzag
  // turns -1 into 1 and -2 into 3; 2024 is 0x68 + 15*128, hence e8 0f. The letters a, b and f are
  // spelled \x61, \x62 and \x66 because a hex escape swallows every hex digit that follows it.
  static constexpr char kWire[] =
      "\x0a\x01n"
      "\x11\x00\x00\x00\x00\x00\x00\xf0\x3f"
      "\x1d\x00\x00\x80\x3f"
      "\x20\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"
      "\x28\x01"
      "\x30\x01"
      "\x38\x01"
      "\x40\x01"
      "\x48\x03"
      "\x55\x01\x00\x00\x00"
      "\x59\x01\x00\x00\x00\x00\x00\x00\x00"
      "\x65\xff\xff\xff\xff"
      "\x69\xff\xff\xff\xff\xff\xff\xff\xff"
      "\x70\x01"
      "\x7a\x01s"
      "\x82\x01\x02\x08\x01"
      "\x90\x01\x01"
      "\x98\x01\x01"
      "\xa2\x01\x03\x0a\x01\x61"
      "\xaa\x01\x03\x0a\x01\x62"
      "\xb2\x01\x03\x08\xe8\x0f"
      "\xfa\x01\x05\x32\x03\x1a\x01\x66";
  // The explicit length is needed because the bytes contain zeros, where a plain C-string
  // constructor would stop; the minus one drops the literal's own terminator.
  const std::string expected(kWire, sizeof(kWire) - 1);
  std::string wire;
  ASSERT_TRUE(r.SerializeToString(&wire));
  EXPECT_EQ(wire, expected);
}

}  // namespace
}  // namespace client
