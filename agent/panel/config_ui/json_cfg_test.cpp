#include "agent/panel/config_ui/json_cfg.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelt::panel {
namespace {

using nlohmann::json;

TEST(JsonCfg, EntriesReplaceWhatIsOfAnotherKind) {
  json doc = {{"task", 5}, {"keep", 1}};
  json_entry_mut(doc, "task")["x"] = true;
  EXPECT_EQ(doc, json({{"task", {{"x", true}}}, {"keep", 1}}));

  json lists = {{"servers", {{"a", 1}}}};
  json_array_entry_mut(lists, "servers").push_back(2);
  EXPECT_EQ(lists, json({{"servers", {2}}}));

  json not_object = json::array({1, 2});
  json_entry_mut(not_object, "a");
  EXPECT_EQ(not_object, json({{"a", json::object()}}));

  json nothing;
  json_set_string(nothing, "k", "v");
  EXPECT_EQ(nothing, json({{"k", "v"}}));
  json object = {{"k", 3}};
  json_set_string(object, "k", "中");
  EXPECT_EQ(object, json({{"k", "中"}}));
}

TEST(JsonCfg, AgentEntryKeepsAnObjectAndReplacesAnythingElse) {
  json doc = {{"agent_init", {{"agents", {{"editor", {{"tone", "Formal"}}}, {"ops", "text"}}}}}};
  EXPECT_EQ(agent_init_entry_mut(doc, "editor"), json({{"tone", "Formal"}}));
  EXPECT_EQ(agent_init_entry_mut(doc, "ops"),
            json({{"custom_instructions", ""}, {"customized", false}, {"display_name", ""}, {"operating_rules", ""},
                  {"role_description", ""}, {"soul", ""}, {"tone", "Balanced"}, {"user_context", ""}}));
  json empty = json::object();
  agent_init_entry_mut(empty, "assistant");
  EXPECT_TRUE(empty["agent_init"]["agents"]["assistant"].is_object());
  // Members come out ordered by key whatever order they were added in.
  EXPECT_EQ(json({{"b", 1}, {"a", 2}}).dump(), R"({"a":2,"b":1})");
}

}  // namespace
}  // namespace zelt::panel
