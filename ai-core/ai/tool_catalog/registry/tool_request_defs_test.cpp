#include "ai/tool_catalog/registry/tool_request_defs.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "ai/config/ai_config.hpp"
#include "ai/config/log_lines_testing.hpp"
#include "ai/tool_catalog/registry/builtin_tool_catalog.hpp"
#include "ai/tool_catalog/registry/tool_def_lists.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/registry/tool_registry_testing.hpp"
#include "ai/tool_catalog/registry/turn_context.hpp"

namespace zelt::tools {
namespace {

using nlohmann::json;
using testing::custom_tool;
using testing::ScopedCustomTools;
using testing::ScopedTenant;
using testing::tool_names;
using Names = std::vector<std::string>;

TurnContextHandle turn(Names extra, bool read_only = false, std::optional<std::string> agent = std::nullopt) {
  return std::make_shared<const TurnContext>(TurnContext{std::move(agent), read_only, std::move(extra), nullptr});
}

bool holds(const Names& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

class ToolRequestDefs : public ::testing::Test {
 protected:
  ToolRequestDefs() { invalidate_tool_def_cache(); }
};

TEST_F(ToolRequestDefs, ExtendedWithoutGrantsIsTheFullList) {
  ScopedCustomTools tools({custom_tool("mine")});
  const auto list = tool_defs_for_request(ToolTier::Extended, false);
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, cached_tool_defs(false));
  EXPECT_EQ(request_tool_defs_cache_size(), 0u);
}

TEST_F(ToolRequestDefs, ExtendedWithoutCustomToolsCarriesTheWholeCatalogueWithItsTexts) {
  for (const bool english : {false, true}) {
    SCOPED_TRACE(english);
    const auto list = tool_defs_for_request(ToolTier::Extended, english);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 69u);
    const auto catalog = builtin_tool_catalog();
    for (std::size_t i = 0; i < catalog.size(); ++i) {
      SCOPED_TRACE(catalog[i].name);
      EXPECT_EQ((*list)[i], tool_def_to_openai_json(catalog[i], english));
      EXPECT_NE((*list)[i]["function"]["description"], catalog[i].name);
    }
  }
  const auto english = tool_defs_for_request(ToolTier::Extended, true);
  EXPECT_EQ((*english)[61]["function"]["parameters"]["properties"]["sql"]["description"], "Required: the SQL to run");
}

TEST_F(ToolRequestDefs, TierAndTurnNamesSelectThenCustomToolsFollow) {
  ScopedCustomTools tools({custom_tool("mine"), custom_tool("write_file")});
  const auto standard = tool_defs_for_request(ToolTier::Standard, false);
  ASSERT_TRUE(standard);
  EXPECT_EQ(standard->size(), 48u);
  EXPECT_EQ(tool_names(*standard).back(), "mine");

  ScopedTurnContext context(turn({"send_email", "computer", "computer"}));
  const auto granted = tool_defs_for_request(ToolTier::Core, false);
  ASSERT_TRUE(granted);
  const auto names = tool_names(*granted);
  EXPECT_EQ(names.size(), 17u + 2u + 1u);
  EXPECT_TRUE(holds(names, "email"));
  EXPECT_TRUE(holds(names, "computer"));
  EXPECT_FALSE(holds(names, "git"));

  const auto extended = tool_defs_for_request(ToolTier::Extended, false);  // granted names: not the full list
  ASSERT_TRUE(extended);
  EXPECT_EQ(extended->size(), 70u);
  EXPECT_EQ(request_tool_defs_cache_size(), 3u);
}

TEST_F(ToolRequestDefs, TheCacheHoldsAtMostEightEntriesAndHandsOutCopies) {
  auto first = tool_defs_for_request(ToolTier::Core, false);
  ASSERT_TRUE(first);
  const json original = *first;
  first->clear();
  EXPECT_EQ(*tool_defs_for_request(ToolTier::Core, false), original);
  for (int i = 0; i < 12; ++i) {
    ScopedTurnContext context(turn({"tool_" + std::to_string(i)}));
    ASSERT_TRUE(tool_defs_for_request(ToolTier::Core, i % 2 == 0));
    EXPECT_LE(request_tool_defs_cache_size(), kRequestToolDefsCacheCapacity);
  }
  EXPECT_GE(request_tool_defs_cache_size(), 1u);
}

TEST_F(ToolRequestDefs, ARegisteredCustomToolAppearsOnTheNextCall) {
  ASSERT_TRUE(tool_defs_for_request(ToolTier::Standard, false));
  EXPECT_EQ(request_tool_defs_cache_size(), 1u);
  ScopedCustomTools tools({custom_tool("late")});
  EXPECT_EQ(request_tool_defs_cache_size(), 0u);
  EXPECT_EQ(tool_names(*tool_defs_for_request(ToolTier::Standard, false)).back(), "late");
}

TEST_F(ToolRequestDefs, ATenantSpecificListIsNeverStored) {
  ScopedCustomTools tools({custom_tool("from_p1", "plugin:p1"), custom_tool("from_p2", "plugin:p2")});
  {
    ScopedTenant tenant("acme", Names{"p1"});
    const auto names = tool_names(*tool_defs_for_request(ToolTier::Standard, false));
    EXPECT_TRUE(holds(names, "from_p1"));
    EXPECT_FALSE(holds(names, "from_p2"));
    EXPECT_EQ(request_tool_defs_cache_size(), 0u);
  }
  const auto names = tool_names(*tool_defs_for_request(ToolTier::Standard, false));
  EXPECT_TRUE(holds(names, "from_p2"));
  EXPECT_EQ(request_tool_defs_cache_size(), 1u);
}

TEST_F(ToolRequestDefs, ListsBuiltWhileTheCustomToolsChangeAreNeverKeptStale) {
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r)
    readers.emplace_back([&, r] {
      while (!done.load()) {
        EXPECT_GE(cached_tool_defs(r % 2 == 1).size(), 69u);
        EXPECT_TRUE(tool_defs_for_request(ToolTier::Standard, r % 2 == 1));
      }
    });
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(replace_custom_tools({custom_tool("t_" + std::to_string(i))}));
  done = true;
  for (auto& reader : readers) reader.join();
  for (const bool english : {false, true}) {
    SCOPED_TRACE(english);
    EXPECT_EQ(tool_names(cached_tool_defs(english)).back(), "t_299");
    EXPECT_EQ(tool_names(*tool_defs_for_request(ToolTier::Standard, english)).back(), "t_299");
  }
  EXPECT_TRUE(replace_custom_tools({}));
}

TEST_F(ToolRequestDefs, IsToolDefSelected) {
  const auto& computer = *lookup_tool_def("computer")->builtin();
  EXPECT_FALSE(is_tool_def_selected(computer, ToolTier::Standard, Names{}));
  EXPECT_TRUE(is_tool_def_selected(computer, ToolTier::Extended, Names{}));
  EXPECT_TRUE(is_tool_def_selected(computer, ToolTier::Core, Names{"computer"}));
  EXPECT_FALSE(is_tool_def_selected(computer, ToolTier::Core, Names{"Computer"}));
  EXPECT_TRUE(is_tool_def_selected(*lookup_tool_def("email")->builtin(), ToolTier::Core, Names{"check_email"}));
}

TEST_F(ToolRequestDefs, TheTurnFilterTrimsForTheAgentAndForAReadOnlyTurn) {
  config::AiConfig config;
  config.task.agent_capabilities["reader"] = config::AgentCapability{{}, {"git"}, {}, {}};
  auto list = cached_tool_defs(false);
  {
    ScopedTurnContext context(turn({}, false, "reader"));
    filter_tools_for_current_turn(list, config);
    EXPECT_EQ(list.size(), 68u);
  }
  {
    ScopedTurnContext context(turn({}, true, "someone"));
    config::testing::LogLines log;
    filter_tools_for_current_turn(list, config);
    EXPECT_EQ(list.size(), 55u);
    EXPECT_FALSE(holds(tool_names(list), "write_file"));
    EXPECT_TRUE(holds(tool_names(list), "run_shell_command"));
    EXPECT_EQ(log.count("tool schemas trimmed for read-only turn: 68 -> 55 items"), 1u);
    filter_tools_for_current_turn(list, config);
    EXPECT_EQ(log.count("tool schemas trimmed for read-only turn"), 1u);
  }
  auto untouched = cached_tool_defs(false);
  filter_tools_for_current_turn(untouched, config);
  EXPECT_EQ(untouched.size(), 69u);
}

}  // namespace
}  // namespace zelt::tools
