#include "ai/permission_policy/tool_access.hpp"

#include <gtest/gtest.h>

#include "ai/session/session.hpp"
#include "ai/tool_catalog/registry/turn_context.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::permission_policy {
namespace {

TEST(SessionToolAccessTest, TheSessionsConfigurationAndTheThreadsTurnDecide) {
  zelt::testing::ScopedTempDir dir;
  zelt::testing::ScopedEnv data("ZELT_DATA_DIR", dir.path().string());
  session::Session session;
  session.config.max_tier = config::ToolTier::Core;
  EXPECT_TRUE(is_tool_disclosed(session, "assistant", "read_file"));
  EXPECT_FALSE(is_tool_disclosed(session, "assistant", "web_search"));

  session.config.max_tier = config::ToolTier::Extended;
  session.config.permissions.tool_overrides = {{"web_search", config::ToolPermissionMode::Deny}};
  EXPECT_FALSE(is_tool_disclosed(session, "assistant", "web_search"));

  config::AgentCapability coder;
  coder.tools_deny = {"read_file"};
  session.config.task.agent_capabilities["coder"] = coder;
  EXPECT_FALSE(is_tool_disclosed(session, "coder", "read_file"));
  EXPECT_TRUE(is_tool_disclosed(session, "assistant", "read_file"));

  auto turn = std::make_shared<tools::TurnContext>();
  turn->read_only = true;
  {
    tools::ScopedTurnContext scope(turn);
    EXPECT_FALSE(is_tool_disclosed(session, "assistant", "write_file"));
    EXPECT_NE(explain_tool_access(session, "assistant", "write_file", std::nullopt, true).find("hidden_by=phase"),
              std::string::npos);
  }
  EXPECT_TRUE(is_tool_disclosed(session, "assistant", "write_file"));
}

}  // namespace
}  // namespace zelt::permission_policy
