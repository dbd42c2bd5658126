#include "pkg/cmds/cmd_exec.h"

#include <gtest/gtest.h>

#include <sstream>

namespace cmds {
namespace {

TEST(CmdExecTest, ShapeVersionCacheWaitsForTheConnection) {
  std::ostringstream out;
  auto exec = NewCmdExec(out);
  ASSERT_NE(exec->deploymentShapeVersionCache, nullptr);
  // Before PreRun the fetch reaches the stand-in connection and fails without a value.
  auto read = exec->deploymentShapeVersionCache->Get({}, "accounts/a/deploymentShapes/s/versions/v");
  EXPECT_EQ(read.value, nullptr);
  ASSERT_TRUE(read.error.has_value());
  EXPECT_NE(read.error->text().find("not connected to the control plane"), std::string::npos)
      << read.error->text();
}

}  // namespace
}  // namespace cmds
