#include "ai/tool_catalog/registry/tool_offering_filters.hpp"

#include <gtest/gtest.h>

#include "ai/tool_catalog/registry/sub_agent_scope.hpp"
#include "ai/tool_catalog/registry/tool_request_defs.hpp"
#include "ai/tool_catalog/registry/turn_grants.hpp"

namespace zelt::tools {
namespace {

using json = nlohmann::json;

json definition(std::string_view name) { return {{"type", "function"}, {"function", {{"name", name}}}}; }

json list_of(std::initializer_list<std::string_view> names) {
  json list = json::array();
  for (const auto name : names) list.push_back(definition(name));
  return list;
}

std::vector<std::string> names_of(const json& list) {
  std::vector<std::string> names;
  for (const auto& entry : list) {
    const auto name = tool_definition_name(entry);
    names.push_back(name ? std::string(*name) : "<unnamed>");
  }
  return names;
}

using Names = std::vector<std::string>;

config::AgentCapability allowing(std::vector<std::string> names) {
  config::AgentCapability limits;
  limits.tools_allow = std::move(names);
  return limits;
}
config::AgentCapability up_to(config::ToolTier tier) {
  config::AgentCapability limits;
  limits.max_tier = tier;
  return limits;
}
config::AgentCapability denying(std::vector<std::string> names) {
  config::AgentCapability limits;
  limits.tools_deny = std::move(names);
  return limits;
}

// The thread's turn grants are emptied before and restored after each test.
class ToolOfferingFiltersTest : public ::testing::Test {
 protected:
  TurnToolGrants saved_ = install_turn_tool_grants({});
  ~ToolOfferingFiltersTest() override {
    restore_turn_tool_grants(std::move(saved_));
    set_turn_grants_suppressed(false);
  }
};

TEST_F(ToolOfferingFiltersTest, OverrideDenies) {
  config::PermissionSet permissions;
  permissions.tool_overrides = {{"send_email", config::ToolPermissionMode::Deny},
                                {"write_file", config::ToolPermissionMode::Confirm}};
  EXPECT_TRUE(tool_override_is_deny(permissions, "email"));
  EXPECT_FALSE(tool_override_is_deny(permissions, "write_file"));
  EXPECT_FALSE(tool_override_is_deny(config::PermissionSet{}, "email"));

  json list = list_of({"email", "write_file"});
  list.push_back(json{{"type", "function"}});
  drop_tools_denied_by_overrides(list, denied_tool_names(permissions));
  EXPECT_EQ(names_of(list), (Names{"write_file", "<unnamed>"}));
}

TEST_F(ToolOfferingFiltersTest, AgentLimits) {
  const struct {
    const char* label;
    config::AgentCapability limits;
    Names kept;
  } cases[] = {
      {"empty allow list", allowing({}), {"<unnamed>"}},
      {"max tier standard", up_to(config::ToolTier::Standard), {"read_file", "web_search", "list_directory", "<unnamed>"}},
      {"deny by alias", denying({"list_dir"}), {"read_file", "web_search", "computer", "<unnamed>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    json list = list_of({"read_file", "web_search", "computer", "list_directory"});
    list.push_back(json::object());
    drop_tools_beyond_agent_limits(list, c.limits);
    EXPECT_EQ(names_of(list), c.kept);
  }

  add_turn_tool_grant({"computer", false, GrantScope::Turn});
  EXPECT_TRUE(tool_allowed_for_agent(definition("computer"), allowing({})));
  EXPECT_TRUE(tool_allowed_for_agent(definition("computer"), up_to(config::ToolTier::Standard)));
  with_sub_agent_scope(
      [] { EXPECT_FALSE(tool_allowed_for_agent(definition("computer"), up_to(config::ToolTier::Standard))); });
}

TEST_F(ToolOfferingFiltersTest, ReadOnlyTurnTrimKeepsToolsOpenedForTheTurn) {
  json list = list_of({"read_file", "write_file", "forge"});
  list.push_back(json{{"function", json::object()}});
  json trimmed = list;
  trim_tools_for_read_only_turn(trimmed);
  EXPECT_EQ(names_of(trimmed), (Names{"read_file", "<unnamed>"}));

  add_turn_tool_grant({"write_file", false, GrantScope::Turn});
  trimmed = list;
  trim_tools_for_read_only_turn(trimmed);
  EXPECT_EQ(names_of(trimmed), (Names{"read_file", "write_file", "<unnamed>"}));

  with_sub_agent_scope([&] {
    json in_sub_agent = list;
    trim_tools_for_read_only_turn(in_sub_agent);
    EXPECT_EQ(names_of(in_sub_agent), (Names{"read_file", "<unnamed>"}));
  });
}

TEST_F(ToolOfferingFiltersTest, DelegationKeepsAllowedAndAlwaysKeptTools) {
  json list = list_of({"read_file", "write_file", "git", "email", "memory_admin", "memory_status"});
  list.push_back(json::object());
  keep_delegation_tools(list, std::vector<std::string>{"git_log", "send_email"});
  EXPECT_EQ(names_of(list), (Names{"read_file", "git", "email", "memory_status"}));
  EXPECT_TRUE(is_always_kept_tool("list_dir"));
  EXPECT_FALSE(is_always_kept_tool("write_file"));
  EXPECT_FALSE(is_always_kept_tool("memory_admin"));
}

}  // namespace
}  // namespace zelt::tools
