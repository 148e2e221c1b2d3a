#include "ai/slash/session_free.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "ai/agents/builtin_agents.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/conversation_fts/fts_testing.hpp"
#include "ai/mcp/plugins/plugin_tools.hpp"
#include "ai/session/session.hpp"
#include "ai/slash/slash_catalogue.hpp"
#include "ai/slash/slash_executor.hpp"
#include "ai/tool_catalog/execute/custom_tool_store.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "i18n/localisation.hpp"

namespace zelt::slash {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class SearchCommandTest : public conversation_fts::testing::FtsTest {
 protected:
  void SetUp() override {
    FtsTest::SetUp();
    remove_index_file();
    use_fts_hooks();
  }
};

TEST_F(SearchCommandTest, BlankQueriesAnswerTheUsage) {
  for (const char* query : {"", "   ", "\t\n"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(run_search_command(query, std::nullopt, std::nullopt), "用法：/search <关键词>");
  }
}

TEST_F(SearchCommandTest, WithoutASessionEveryAgentIsSearched) {
  const auto a = save_conversation("部署笔记", "讨论了灰度发布的顺序", "alpha");
  const auto b = save_conversation("另一个", "灰度发布失败的复盘", "beta");
  const std::string reply = run_search_command("  灰度发布 ", std::nullopt, std::nullopt);
  EXPECT_THAT(reply, StartsWith("找到 2 条话题（查询：灰度发布）："));
  EXPECT_THAT(reply, HasSubstr(fmt::format("- `{}` · 部署笔记 · agent=alpha\n  ", a.meta.id)));
  EXPECT_THAT(reply, HasSubstr(fmt::format("- `{}` · 另一个 · agent=beta\n  ", b.meta.id)));
  EXPECT_THAT(reply, HasSubstr("【灰度发布】"));
}

TEST_F(SearchCommandTest, InsideASessionTheSearchKeepsToItsAgentAndProject) {
  const auto mine = save_conversation("我的", "向量数据库选型", "alpha", "/nowhere/proj");
  save_conversation("别的项目", "向量数据库选型", "alpha", "/nowhere/other");
  save_conversation("别的助手", "向量数据库选型", "beta", "/nowhere/proj");
  session::Session session;
  session.agent_id = "alpha";
  session.workspace_root = "/nowhere/proj/";
  const std::string reply = run_slash_command(session, cmd::Search{"向量数据库"}, std::nullopt);
  EXPECT_THAT(reply, StartsWith("找到 1 条话题（查询：向量数据库）："));
  EXPECT_THAT(reply, HasSubstr(mine.meta.id));
}

TEST_F(SearchCommandTest, NothingFoundAndFailuresAreReplies) {
  save_conversation("t", "一些内容");
  EXPECT_EQ(run_search_command("没有的词语", std::nullopt, std::nullopt), "没有找到与「没有的词语」匹配的历史话题。");
  remove_index_file();
  std::filesystem::create_directories(conversation_fts::fts_db_path());
  EXPECT_EQ(run_search_command("一些内容", std::nullopt, std::nullopt), "会话搜索失败: unable to open database file");
  std::filesystem::remove_all(conversation_fts::fts_db_path());
}

}  // namespace
}  // namespace zelt::slash

namespace zelt::slash {
namespace {

// What a chat without a session gets: an answer for the commands that need none, nothing for the
// rest, so the caller hands those to a session as usual.
TEST(SessionFreeCommand, AnswersTheCommandsThatNeedNoSessionAndNothingElse) {
  for (const char* line : {"hello", "/clear", "/agent developer", "/mcp reload", "/wf retry n1"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(run_session_free_command(line), std::nullopt);
  }
  const struct {
    const char* line;
    std::string answer;
  } answers[] = {
      {"/help", current_slash_help_text()},
      {"/search    ", "用法：/search <关键词>"},
      {"/tools reload", "已加载 0 个工具插件。"},
      {"/tools market",
       "插件市场：\n· `echo-demo` — Echo a message (example ToolPlugin) (1.0.0)\n    /tools install echo-demo\n"
       "安装后执行 /tools reload。"},
      {"/tools install echo-demo", "⚠️ 远程会话不能安装技能、插件或工作流；请在桌面或本地操作。"},
      {"/dreaming promote", "已晋升 0 条 staging"},
      {"/mcp", "MCP 未启用（task.mcp.enabled=false）"},
  };
  for (const auto& c : answers) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(run_session_free_command(c.line), c.answer);
  }
  EXPECT_THAT(run_session_free_command("/config").value_or(""), StartsWith("已从磁盘重载配置（enabled=false, model="));
}

// "/tools" of a local chat: the install, then the reload that makes the plugin a tool.
TEST(ToolsCommand, InstallsFromTheMarketThenReloads) {
  zelt::testing::ScopedTempDir data;
  zelt::testing::ScopedEnv dir("ZELT_DATA_DIR", data.path().string());
  mcp::install_plugin_tools();
  const std::string folder = (data.path() / "ai/plugins/tools/echo-demo").string();
  EXPECT_EQ(run_tools_command(ToolsInstall{"echo-demo"}),
            "已安装 `echo-demo` → " + folder + "。执行 /tools reload。\n已加载 1 个工具插件。");
  EXPECT_EQ(run_tools_command(ToolsInstall{"missing"}), "市场中未找到 `missing`，先 /tools market");
  EXPECT_THAT(run_tools_command(ToolsMarket{}), HasSubstr("✅ `echo-demo`"));
  std::filesystem::remove_all(folder);
  EXPECT_EQ(run_tools_command(ToolsReload{}), "已加载 0 个工具插件。");
  tools::install_plugin_tool_source({});
}

// The three dreaming actions, with an agent of its own so the sweep finds nothing to consolidate.
TEST(SessionFreeCommand, TheDreamingActionsAnswerTheirTexts) {
  config::AiConfig config = config::default_ai_config();
  config.prompt_language = config::PromptLanguage::Zh;
  config.memory.dreaming.fan_out_all_agents = true;
  for (std::string_view id : agents::kBuiltinAgentIds) config.hidden_builtin_agent_ids.emplace_back(id);
  config::AgentProfile nobody;
  nobody.id = "slash-dreaming-nobody";
  config.custom_agents.push_back(nobody);
  EXPECT_THAT(run_dreaming_command(config, DreamingAction::Status),
              StartsWith("梦境扫掠: 关闭\n频率: 0 3 * * *\n门槛: min_recall=2 · deep_score≥0.55\n"));
  EXPECT_EQ(run_dreaming_command(config, DreamingAction::Sweep), "梦境扫掠完成：Light 0 REM 0 Deep 0 staging 0");
  EXPECT_THAT(run_dreaming_command(config, DreamingAction::Status), HasSubstr("\n结果: light=0 rem=0 deep=0 staged=0 | "));
  EXPECT_EQ(run_dreaming_command(config, DreamingAction::Promote), "已晋升 0 条 staging");
  config.memory.enabled = false;
  EXPECT_EQ(run_dreaming_command(config, DreamingAction::Sweep), "梦境扫掠失败: 记忆库未启用");
}

TEST(SessionFreeCommand, TheStatusNamesTheMemoryStoresCountsOnlyWhenMemoryIsOn) {
  const auto lines_of = [] {
    const std::string text = run_session_free_command("/status").value_or("");
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  };
  auto config = config_store::current_ai_config();
  config.memory.enabled = true;
  ASSERT_TRUE(config_store::save_ai_config(config));
  EXPECT_EQ(lines_of(), 6u);
  config.memory.enabled = false;
  ASSERT_TRUE(config_store::save_ai_config(config));
  EXPECT_EQ(lines_of(), 5u);
  EXPECT_THAT(run_session_free_command("/status").value_or(""),
              StartsWith(i18n::translate_key_with_args(i18n::current_locale(), i18n::msg::kCommonCoreGatewayRunning, {})));
}

}  // namespace
}  // namespace zelt::slash
