#include <gtest/gtest.h>

#include "tests/integration/harness.hpp"

namespace zelt::testing {
namespace {

using VersionTest = AgentTest;

TEST_F(VersionTest, PrintsVersion) {
  auto r = agent({"--version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "zelt-agent 1.0.20\n");
}

}  // namespace
}  // namespace zelt::testing
