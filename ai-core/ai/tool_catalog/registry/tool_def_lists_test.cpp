#include "ai/tool_catalog/registry/tool_def_lists.hpp"

#include <gtest/gtest.h>

#include "ai/config/ai_config.hpp"
#include "ai/config/log_lines_testing.hpp"
#include "ai/tool_catalog/registry/builtin_tool_catalog.hpp"
#include "ai/tool_catalog/registry/english_tool_texts.hpp"
#include "ai/tool_catalog/registry/tool_registry_testing.hpp"

namespace zelt::tools {
namespace {

using nlohmann::json;
using testing::custom_tool;
using testing::ScopedCustomTools;
using testing::ScopedTenant;
using testing::tool_names;
using Names = std::vector<std::string>;

Names catalogue_names() {
  Names names;
  for (const auto& e : builtin_tool_catalog()) names.emplace_back(e.name);
  return names;
}

Names catalogue_names_and(std::initializer_list<const char*> more) {
  auto names = catalogue_names();
  names.insert(names.end(), more.begin(), more.end());
  return names;
}

TEST(ToolDefLists, TheFullListHoldsTheCatalogueInOrderInTheProviderForm) {
  const auto list = cached_tool_defs(false);
  ASSERT_EQ(list.size(), 69u);
  EXPECT_EQ(tool_names(list), catalogue_names());
  EXPECT_EQ(list[0].dump(),
            R"({"function":{"description":"获取应用状态（标签/项目根/最近文件）。读当前编辑区正文请用 read_open_document；活动标签路径也可用 read_file（返回缓冲，含未保存）","name":"get_app_state","parameters":{"properties":{},"type":"object"}},"type":"function"})");
  for (std::size_t i = 0; i < list.size(); ++i)
    EXPECT_EQ(list[i]["function"]["description"], builtin_tool_catalog()[i].description);
  const auto english = cached_tool_defs(true);
  ASSERT_EQ(english.size(), 69u);
  EXPECT_EQ(tool_names(english), catalogue_names());
  for (std::size_t i = 0; i < english.size(); ++i)
    EXPECT_EQ(english[i]["function"]["description"], translate_tool_description(builtin_tool_catalog()[i].description));
  EXPECT_EQ(english[0]["function"]["description"],
            "Get the application state (tabs/project root/recent files). To read the current editor text use "
            "read_open_document; the active tab's path also works with read_file (returns the buffer, unsaved "
            "changes included).");
}

TEST(ToolDefLists, EveryCallGetsItsOwnCopy) {
  auto first = cached_tool_defs(false);
  first.clear();
  EXPECT_EQ(cached_tool_defs(false).size(), 69u);
}

TEST(ToolDefLists, CustomToolsFollowInRegistrationOrderUntranslatedAndAppearOnTheNextCall) {
  EXPECT_EQ(cached_tool_defs(false).size(), 69u);  // fills the slot
  ScopedCustomTools tools({custom_tool("zeta"), custom_tool("alpha")});
  for (const bool english : {false, true}) {
    SCOPED_TRACE(english);
    const auto list = cached_tool_defs(english);
    EXPECT_EQ(tool_names(list), catalogue_names_and({"zeta", "alpha"}));
    EXPECT_EQ(list[69]["function"]["description"], "custom zeta");
    EXPECT_EQ(list[69]["function"]["parameters"]["properties"]["x"]["description"], "参数");
  }
}

TEST(ToolDefLists, ACustomToolBearingACatalogueNameIsLeftOut) {
  ScopedCustomTools tools({custom_tool("read_file"), custom_tool("mine")});
  EXPECT_EQ(tool_names(cached_tool_defs(false)), catalogue_names_and({"mine"}));
}

TEST(ToolDefLists, PluginToolsFollowTheTenantsEnabledPlugins) {
  ScopedCustomTools tools({custom_tool("from_p1", "plugin:  p1 "), custom_tool("from_p2", "plugin:p2"),
                           custom_tool("blank_plugin", "plugin:   "), custom_tool("user_tool")});
  const struct {
    const char* tenant;  // null: no tenant
    std::optional<Names> enabled;
    Names offered;
  } cases[] = {
      {nullptr, Names{}, {"from_p1", "from_p2", "blank_plugin", "user_tool"}},
      {"default", Names{}, {"from_p1", "from_p2", "blank_plugin", "user_tool"}},
      {"t1", Names{"p1"}, {"from_p1", "blank_plugin", "user_tool"}},
      {"t1", Names{"p3"}, {"blank_plugin", "user_tool"}},
      {"t1", std::nullopt, {"blank_plugin", "user_tool"}},
      {nullptr, Names{}, {"from_p1", "from_p2", "blank_plugin", "user_tool"}},  // nothing of t1 was stored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tenant ? c.tenant : "(none)");
    std::optional<ScopedTenant> tenant;
    if (c.tenant) tenant.emplace(c.tenant, c.enabled);
    const auto names = tool_names(cached_tool_defs(false));
    EXPECT_EQ(Names(names.begin() + 69, names.end()), c.offered);
  }
}

TEST(ToolDefLists, TenantScopedToolSets) {
  EXPECT_FALSE(tenant_scoped_tool_set());
  {
    ScopedTenant tenant("default", Names{});
    EXPECT_FALSE(tenant_scoped_tool_set());
  }
  {
    ScopedTenant tenant("default", Names{"p1"});
    EXPECT_TRUE(tenant_scoped_tool_set());
  }
  {
    ScopedTenant tenant("acme", Names{});
    EXPECT_TRUE(tenant_scoped_tool_set());
  }
}

TEST(ToolDefLists, SelectedListsFollowTierAndCanonicalGrants) {
  EXPECT_EQ(selected_tool_defs_json(ToolTier::Core, {}, false).size(), 17u);
  EXPECT_EQ(selected_tool_defs_json(ToolTier::Standard, {}, false).size(), 47u);
  const Names granted{"send_email", "list_dir", "Computer"};
  const auto list = selected_tool_defs_json(ToolTier::Standard, granted, false);
  const auto names = tool_names(list);
  EXPECT_EQ(list.size(), 48u);
  EXPECT_NE(std::find(names.begin(), names.end(), "email"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "computer"), names.end());
}

config::AiConfig config_denying(std::initializer_list<const char*> tools) {
  config::AiConfig config;
  for (const char* tool : tools)
    config.permissions.tool_overrides.push_back({tool, config::ToolPermissionMode::Deny});
  config.permissions.tool_overrides.push_back({"read_file", config::ToolPermissionMode::Confirm});
  return config;
}

TEST(ToolDefLists, PermissionTrimLogsOnlyWhenItRemovesSomething) {
  ScopedCustomTools tools({custom_tool("mine")});
  auto list = cached_tool_defs(false);
  list.push_back(json{{"type", "function"}});  // no name: survives
  config::testing::LogLines log;
  filter_tool_defs_for_agent(list, std::nullopt, config_denying({"write_file"}));
  EXPECT_EQ(list.size(), 70u);
  EXPECT_EQ(log.count("[INFO ] [ai.tools] 工具注入已按权限裁剪: 71 → 70 项"), 1u);

  auto plain = cached_tool_defs(false);
  filter_tool_defs_for_agent(plain, std::nullopt, config_denying({"write_file"}));
  EXPECT_EQ(plain.size(), 69u);
  EXPECT_EQ(log.count("工具注入已按权限裁剪: 70 → 69 项"), 1u);

  auto again = plain;
  config::testing::LogLines quiet;
  filter_tool_defs_for_agent(again, std::nullopt, config_denying({"write_file", "no_such_tool"}));
  EXPECT_EQ(again, plain);
  EXPECT_EQ(quiet.count("工具注入已按"), 0u);

  json not_a_list = json::object();
  filter_tool_defs_for_agent(not_a_list, config::AgentCapability{std::vector<std::string>{}, {}, {}, {}},
                             config_denying({"write_file"}));
  EXPECT_EQ(not_a_list, json::object());
  EXPECT_EQ(quiet.count("工具注入已按"), 0u);
}

TEST(ToolDefLists, AnOlderNameInADenyOverrideRemovesItsCanonicalTool) {
  auto list = cached_tool_defs(false);
  filter_tool_defs_for_agent(list, std::nullopt, config_denying({"list_dir", "send_email"}));
  const auto names = tool_names(list);
  EXPECT_EQ(list.size(), 67u);
  EXPECT_EQ(std::find(names.begin(), names.end(), "list_directory"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "email"), names.end());
}

TEST(ToolDefLists, CapabilityTrims) {
  ScopedCustomTools tools({custom_tool("mine")});
  const config::AiConfig config;
  {
    auto list = cached_tool_defs(false);
    list.push_back(json::object());
    config::testing::LogLines log;
    filter_tool_defs_for_agent(list, config::AgentCapability{std::vector<std::string>{}, {}, {}, {}}, config);
    EXPECT_EQ(list, json::array({json::object()}));
    EXPECT_EQ(log.count("工具注入已按 Agent 能力裁剪: 71 → 1 项"), 1u);
  }
  {
    auto list = cached_tool_defs(false);
    filter_tool_defs_for_agent(list, config::AgentCapability{{}, {}, ToolTier::Core, {}}, config);
    EXPECT_EQ(list.size(), 17u);
    EXPECT_EQ(tool_names(list), tool_names(selected_tool_defs_json(ToolTier::Core, {}, false)));
  }
  {
    auto list = cached_tool_defs(false);
    filter_tool_defs_for_agent(list, config::AgentCapability{{}, {"list_dir"}, ToolTier::Standard, {}}, config);
    const auto names = tool_names(list);
    EXPECT_EQ(list.size(), 47u);  // 47 up to Standard, less list_directory, plus the custom tool
    EXPECT_EQ(std::find(names.begin(), names.end(), "list_directory"), names.end());
    EXPECT_EQ(names.back(), "mine");
  }
}

TEST(ToolDefLists, AgentAllowsTool) {
  config::AiConfig config;
  EXPECT_TRUE(agent_allows_tool("write_file", "anyone", config));
  config.task.agent_capabilities["coder"] = config::AgentCapability{std::vector<std::string>{"read_file"}, {}, {}, {}};
  EXPECT_TRUE(agent_allows_tool("write_file", "someone_else", config));
  EXPECT_FALSE(agent_allows_tool("write_file", "coder", config));
  EXPECT_TRUE(agent_allows_tool("read_files_batch", "coder", config));
  EXPECT_TRUE(agent_allows_tool("write_file", "Coder", config));  // ids match exactly
}

TEST(ToolDefLists, InvalidationCountsAndEmptiesTheSlots) {
  const auto before = tool_def_cache_generation();
  EXPECT_EQ(cached_tool_defs(false).size(), 69u);
  invalidate_tool_def_cache();
  EXPECT_EQ(tool_def_cache_generation(), before + 1);
  { ScopedCustomTools tools({custom_tool("mine")}); }
  EXPECT_EQ(tool_def_cache_generation(), before + 3);
  EXPECT_EQ(cached_tool_defs(false).size(), 69u);
}

}  // namespace
}  // namespace zelt::tools
