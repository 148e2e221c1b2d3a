#include "ai/builtin_tools/ide_state_tools.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/agents/builtin_agents.hpp"

namespace zelt::tools::builtin {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

chat::TabSnapshot tab(std::uint64_t index, std::optional<std::string> path, std::optional<std::string> summary = {}) {
  chat::TabSnapshot t;
  t.index = index;
  t.label = "tab" + std::to_string(index);
  t.path = std::move(path);
  t.kind = summary ? "notebook" : "text";
  t.encoding = "UTF-8";
  t.view_mode = "edit";
  t.editable = true;
  t.notebook_summary = std::move(summary);
  return t;
}

ToolContext ide_context() {
  auto state = std::make_shared<chat::AppStateSnapshot>();
  state->active_tab = 1;
  state->tab_count = 2;
  state->tabs = {tab(0, "/p/a.md"), tab(7, "/p/n.ipynb", "3 cells")};
  state->project_root = "/p";
  ToolContext context;
  context.app_state = state;
  return context;
}

TEST(GetAppState, WithoutAnIdeOnlyTheUnavailableText) {
  EXPECT_EQ(get_app_state_tool(ToolContext{}), "（应用状态不可用）");
  EXPECT_EQ(notebook_summary_tool(nlohmann::json::object(), ToolContext{}), "（应用状态不可用）");
}

TEST(GetAppState, TheSnapshotThenTheActiveEditorLine) {
  ToolContext context = ide_context();
  const std::string text = get_app_state_tool(context);
  EXPECT_THAT(text, StartsWith("{\n  \"active_tab\": 1,\n  \"tab_count\": 2,\n  \"tabs\": [\n"));
  EXPECT_THAT(text, Not(HasSubstr("active_notebook_summary")));
  EXPECT_THAT(text, HasSubstr("\n  \"has_agent_md\": false\n}\n\n[编辑区] active_path=/p/n.ipynb · 缓冲字符数=0\n💡 "));
  EXPECT_THAT(text, EndsWith("不要求该路径在授权目录内。"));

  // The context's document wins over the active tab; characters are counted, not bytes.
  context.editor_buffer_path = "/p/open.txt";
  context.editor_buffer = "中文字";
  EXPECT_THAT(get_app_state_tool(context), HasSubstr("[编辑区] active_path=/p/open.txt · 缓冲字符数=3\n"));

  // An active tab beyond the list, or without a path, names no path.
  auto state = std::make_shared<chat::AppStateSnapshot>(*ide_context().app_state);
  state->active_tab = 5;
  ToolContext beyond;
  beyond.app_state = state;
  EXPECT_THAT(get_app_state_tool(beyond), HasSubstr("active_path=（未保存/无路径） · "));
}

TEST(NotebookSummary, ByPlaceInTheTabList) {
  const ToolContext context = ide_context();
  EXPECT_EQ(notebook_summary_tool(nlohmann::json::object(), context), "3 cells");
  EXPECT_EQ(notebook_summary_tool({{"tab_index", 2}}, context), std::unexpected(std::string("标签 2 不存在")));
  EXPECT_EQ(notebook_summary_tool({{"tab_index", 0}}, context), std::unexpected(std::string("标签 0 不是 Notebook")));
  EXPECT_EQ(notebook_summary_tool({{"tab_index", "0"}}, context), "3 cells");  // not a count: the active tab
}

config::AgentProfile agent(std::string id, std::string name) {
  config::AgentProfile profile;
  profile.id = std::move(id);
  profile.name = std::move(name);
  profile.description = "custom";
  return profile;
}

TEST(ListAgents, BuiltInsNotHiddenThenNewCustomAgents) {
  config::AiConfig config;
  const auto builtins = agents::builtin_agent_profile(config.prompt_language);
  ASSERT_GE(builtins.size(), 2u);
  const std::string hidden = builtins[1].id;
  config.hidden_builtin_agent_ids = {hidden};
  config.custom_agents = {agent(builtins[0].id, "Reused"), agent(hidden, "Replacement"), agent("mine", "Mine"),
                          agent("mine", "Mine again")};
  const std::string text = list_agents_tool(config);
  EXPECT_THAT(text, StartsWith(fmt::format("可用 Agent：\n- {} ({}) · {}\n", builtins[0].name, builtins[0].id,
                                           builtins[0].description)));
  EXPECT_THAT(text, Not(HasSubstr("Reused")));
  EXPECT_THAT(text, Not(HasSubstr("Mine again")));
  EXPECT_THAT(text, Not(HasSubstr(fmt::format("- {} ({}) · {}\n", builtins[1].name, hidden, builtins[1].description))));
  EXPECT_THAT(text, EndsWith(fmt::format("- Replacement ({}) · custom [自定义]\n- Mine (mine) · custom [自定义]\n", hidden)));
}

config::ApiProfile profile(std::string id, std::uint32_t priority, std::string base_url, std::string key) {
  config::ApiProfile p;
  p.id = id;
  p.name = "P" + id;
  p.model = "m";
  p.priority = priority;
  p.base_url = std::move(base_url);
  p.api_key = std::move(key);
  return p;
}

TEST(ListApiProfiles, ByPriorityWithAvailabilityAndTheCurrentMark) {
  config::AiConfig config;
  config.api_switch_mode = config::ApiSwitchMode::Manual;
  config.active_api_id = "b";
  auto disabled = profile("d", 1, "https://api.example.com/v1", "k");
  disabled.enabled = false;
  config.api_profiles = {profile("a", 2, "https://api.example.com/v1", "k"), profile("b", 1, "https://api.example.com/v1", ""),
                         profile("local", 0, "http://127.0.0.1:11434/v1", ""), disabled};
  EXPECT_EQ(list_api_profiles_tool(config),
            "API 切换模式: 手动选择\n当前档案 ID: b\n\n"
            "- Plocal (local) · m · priority=0 · 可用\n"
            "- Pb (b) · m · priority=1 · 不可用 [当前]\n"
            "- Pd (d) · m · priority=1 · 不可用\n"
            "- Pa (a) · m · priority=2 · 可用\n");
  config.api_switch_mode = config::ApiSwitchMode::Auto;
  EXPECT_THAT(list_api_profiles_tool(config), StartsWith("API 切换模式: 自动切换\n"));
}

}  // namespace
}  // namespace zelt::tools::builtin
