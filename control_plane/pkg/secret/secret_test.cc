/*
 * Checks the name-to-ID mapping and, through it, the naming rule: each bad name must give the same
 * text and status code.
 */
#include "control_plane/pkg/secret/secret.h"

#include <grpcpp/support/status.h>
#include <gtest/gtest.h>

namespace secret {
namespace {

TEST(KeyName, ToSecretID) {
  EXPECT_EQ(*KeyNameToSecretID("MY_API_KEY"), "my-api-key");
  EXPECT_EQ(*KeyNameToSecretID("A"), "a");
  EXPECT_EQ(*KeyNameToSecretID("A1_B2"), "a1-b2");
  // "KEY\n" must fail although some regex engines let $ match before a final newline. The explicit
  // length 5 keeps the zero byte inside the string.
  for (const std::string& bad : std::vector<std::string>{"my_key", "1KEY", "_KEY", "MY-KEY", "", "KEY\n", std::string("KEY\0X", 5), "ÉKEY"}) {
    SCOPED_TRACE(bad);
    auto r = KeyNameToSecretID(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "code=INVALID_ARGUMENT, message=key name must start with an uppercase letter and only contain "
              "uppercase letters, numbers, and underscores");
    EXPECT_EQ(r.error().Status().error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  }
}

}  // namespace
}  // namespace secret
