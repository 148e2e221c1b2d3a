#include "ai/tool_catalog/execute/offered_tools.hpp"

#include <gtest/gtest.h>

#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "ai/tool_catalog/registry/builtin_tool_catalog.hpp"
#include "ai/tool_catalog/registry/tool_def_lists.hpp"

namespace zelt::tools {
namespace {

using nlohmann::json;

// The catalogue's definitions of `names`, in catalogue order, then a custom tool and an entry
// without a name.
json offered(std::initializer_list<std::string_view> names) {
  json list = json::array();
  for (const auto& entry : builtin_tool_catalog())
    if (std::find(names.begin(), names.end(), entry.name) != names.end())
      list.push_back(tool_def_to_openai_json(entry, false));
  list.push_back(custom_tool_to_openai_json({"mine", "my tool", {{"type", "object"}}, "echo", std::nullopt}));
  list.push_back(json{{"type", "function"}});
  return list;
}

std::vector<std::string> names_of(const json& list) {
  std::vector<std::string> names;
  for (const auto& definition : list) names.emplace_back(tool_definition_name(definition).value_or("-"));
  return names;
}

class OfferedTools : public ::testing::Test {
 protected:
  ~OfferedTools() override {
    for (const auto* name : {"web_search", "memory_status", "manage_knowledge", "memory_index_project", "git_log"})
      unregister_tool_body(name);
  }
  static void give_body(const char* name, ToolRoad road, ToolBodyAvailable available = {}) {
    register_tool_body(name, road, [](const ToolBodyCall&) { return ToolBodyOutcome::output("ok"); },
                       std::move(available));
  }
};

// A tool is offered while a body of it is registered on either road with its services present;
// an action tool keeps the actions that have one and goes when none has.
TEST_F(OfferedTools, OnlyToolsAndActionsWithARegisteredBodyAreOffered) {
  for (const auto* name : {"web_search", "memory_status", "manage_knowledge", "memory_index_project", "git_log"})
    unregister_tool_body(name);
  json list = offered({"web_search", "memory_admin", "git"});
  keep_tools_with_bodies(list);
  EXPECT_EQ(names_of(list), (std::vector<std::string>{"mine", "-"}));

  give_body("web_search", ToolRoad::Approved);
  give_body("memory_status", ToolRoad::Dispatcher);
  give_body("manage_knowledge", ToolRoad::Dispatcher);
  give_body("memory_index_project", ToolRoad::Dispatcher, [] { return false; });  // its service is missing
  list = offered({"web_search", "memory_admin", "git"});
  keep_tools_with_bodies(list);
  ASSERT_EQ(names_of(list), (std::vector<std::string>{"web_search", "memory_admin", "mine", "-"}));
  EXPECT_EQ(list[1]["function"]["parameters"]["properties"]["action"]["enum"], json({"status", "manage"}));

  // The tool names of an agent's prompt are the catalogue's entries that the same test keeps.
  for (const auto tier : {config::ToolTier::Core, config::ToolTier::Standard}) {
    json all = json::array();
    for (const auto& entry : builtin_tool_catalog())
      if (entry.tier <= tier) all.push_back(tool_def_to_openai_json(entry, false));
    keep_tools_with_bodies(all);
    const std::vector<std::string> names = names_of(all);
    std::string kept;
    for (const auto& name : names) kept += (kept.empty() ? "" : ", ") + name;
    EXPECT_EQ(running_tool_names_up_to_tier(tier), kept);
    EXPECT_EQ(std::count(names.begin(), names.end(), "git"), 0);
    if (tier == config::ToolTier::Standard) {
      EXPECT_EQ(std::count(names.begin(), names.end(), "memory_admin"), 1);
    }
  }
}

}  // namespace
}  // namespace zelt::tools
