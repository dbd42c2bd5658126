/*
 * Pins down how layered errors print and which layer decides the status. The cases stack
 * Externals, contexts, RPC failures and loggers in different orders, because the outcome depends
 * on the order and not only on which layers are present.
 */
#include "control_plane/pkg/tlerror/tlerror.h"

#include <grpcpp/support/status.h>
#include <gtest/gtest.h>

namespace tlerror {
namespace {

constexpr int kNotFound = 5;
constexpr int kInternal = 13;

TEST(External, TextAndStatus) {
  Error e = Error::New(kNotFound, "deployment x not found");
  EXPECT_EQ(e.text(), "code=NOT_FOUND, message=deployment x not found");
  // 99 is outside the table of names, so the number itself is printed.
  EXPECT_EQ(Error::Newf(99, "odd {}", 1).text(), "code=99, message=odd 1");
  grpc::Status s = e.Status();
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "deployment x not found");
}

TEST(External, InnermostCodeWins) {
  Error inner = Error::New(kNotFound, "no such thing").Wrap("error getting thing");
  Error outer = inner.AsExternal(kInternal);
  // The text shows both codes, outermost first, while the status below takes code and message from
  // the inner External alone.
  EXPECT_EQ(outer.text(), "code=INTERNAL, message=error getting thing: code=NOT_FOUND, message=no such thing");
  grpc::Status s = outer.GRPCStatus();
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "no such thing");
  EXPECT_EQ(outer.code(), kNotFound);
}

TEST(External, OverARemoteFailureKeepsItsOwnCode) {
  Error rpc = Error::FromRpc(14, "connection refused");
  // The External is outermost and has no other External below it, so INTERNAL stands and the
  // remote failure survives only as text. Without that layer, as in the Wrap("x") check, the
  // remote code is reported.
  Error outer = rpc.Wrap("error listing").AsExternal(kInternal);
  grpc::Status s = outer.Status();
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "error listing: rpc error: code = Unavailable desc = connection refused");
  EXPECT_EQ(rpc.Wrap("x").Status().error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(Error("plain").Wrap("ctx").Status().error_code(), grpc::StatusCode::UNKNOWN);
}

TEST(Logger, UnwrapsToItsExternal) {
  struct Sink : LogSink {
    void Log(std::string_view) override {}
  };
  auto sink = std::make_shared<Sink>();
  Error e = Error::New(kNotFound, "gone").WithL(sink);
  EXPECT_EQ(e.text(), "code=NOT_FOUND, message=gone");
  EXPECT_EQ(e.kind(), Error::Kind::kLogger);
  EXPECT_EQ(e.Logger(), sink);
  ASSERT_TRUE(e.Unwrap());
  EXPECT_EQ(e.Unwrap()->kind(), Error::Kind::kExternal);
  EXPECT_EQ(e.Status().error_code(), grpc::StatusCode::NOT_FOUND);
  // The status is found through two layers, context and logger, and neither leaves a trace in its
  // message.
  EXPECT_EQ(e.Wrap("ctx").Status().error_message(), "gone");
}

}  // namespace
}  // namespace tlerror
