#include "ai/tool_catalog/execute/offered_tools.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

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

// Whether the built-in agents' tool list (the Standard tier) names `tool`.
bool prompt_names(std::string_view tool) {
  const std::string names = running_tool_names_up_to_tier(config::ToolTier::Standard);
  std::string_view rest = names;
  while (!rest.empty()) {
    const auto end = rest.find(", ");
    if (rest.substr(0, end) == tool) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  return false;
}

// What decides the list is kept between calls while the body table stays the same, but every
// change of the table and every answer of a body's service check shows on the next call.
TEST_F(OfferedTools, PromptToolNamesFollowTheBodyTableAndItsServicesOnTheNextCall) {
  for (const auto* name : {"web_search", "memory_status", "manage_knowledge", "memory_index_project", "git_log"})
    unregister_tool_body(name);
  EXPECT_FALSE(prompt_names("web_search"));
  EXPECT_FALSE(prompt_names("memory_admin"));

  give_body("web_search", ToolRoad::Dispatcher);  // registered after a first call
  EXPECT_TRUE(prompt_names("web_search"));

  const auto present = std::make_shared<std::atomic<bool>>(true);
  give_body("memory_status", ToolRoad::Dispatcher, [present] { return present->load(); });
  EXPECT_TRUE(prompt_names("memory_admin"));
  present->store(false);  // its service went away: the registration is unchanged
  EXPECT_FALSE(prompt_names("memory_admin"));
  present->store(true);
  EXPECT_TRUE(prompt_names("memory_admin"));

  // Another action of the tool with a body that needs no service keeps the tool in.
  present->store(false);
  give_body("manage_knowledge", ToolRoad::Approved);
  EXPECT_TRUE(prompt_names("memory_admin"));
  unregister_tool_body("manage_knowledge");
  EXPECT_FALSE(prompt_names("memory_admin"));

  unregister_tool_body("web_search");
  EXPECT_FALSE(prompt_names("web_search"));
}

}  // namespace
}  // namespace zelt::tools
