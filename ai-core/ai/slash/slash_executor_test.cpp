#include "ai/slash/slash_executor.hpp"

#include <gtest/gtest.h>

#include "ai/session/session.hpp"
#include "ai/slash/pending_argument.hpp"
#include "ai/slash/slash_catalogue.hpp"

namespace zelt::slash {
namespace {

using Kind = MissingArgumentKind;

SlashCommand parsed(const char* line) {
  auto command = parse_slash_command(line);
  EXPECT_TRUE(command.has_value()) << line;
  return command.value_or(cmd::Help{});
}

class SlashExecutorTest : public ::testing::Test {
 protected:
  void TearDown() override {
    clear_pending_argument("telegram:1");
  }
  session::Session session_;
};

TEST_F(SlashExecutorTest, MissingArgumentAsksAndRecordsOnlyForARemoteSource) {
  EXPECT_EQ(run_slash_command(session_, parsed("/search"), std::nullopt),
            "<!--tg:force_reply-->请回复搜索关键词（或「取消」）。");
  EXPECT_EQ(peek_pending_argument("telegram:1"), std::nullopt);

  EXPECT_EQ(run_slash_command(session_, parsed("/search"), "telegram:1"),
            "<!--tg:force_reply-->请回复搜索关键词（或「取消」）。");
  EXPECT_EQ(take_pending_argument("telegram:1"), Kind::SearchQuery);

  // An empty source is a remote chat without a key: asked, nothing recorded.
  EXPECT_EQ(run_slash_command(session_, parsed("/steer"), ""), "<!--tg:force_reply-->请回复纠偏内容（或「取消」）。");
  EXPECT_EQ(peek_pending_argument(""), std::nullopt);

  const struct { const char* line; const char* reply; } requests[] = {
      {"/new", "<!--tg:force_reply-->请回复新话题标题；发送「-」表示无标题（或「取消」）。"},
      {"/tools",
       "<!--tg:force_reply-->请回复工具子命令：\n  reload — 重载插件\n  market — 市场列表\n  install <id> — 安装\n（或「取消」）"},
  };
  for (const auto& r : requests) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(run_slash_command(session_, parsed(r.line), std::nullopt), r.reply);
  }
  const std::string agent = run_slash_command(session_, parsed("/agent"), std::nullopt);
  EXPECT_TRUE(agent.starts_with("<!--tg:force_reply-->可用 Agent："));
  EXPECT_TRUE(agent.ends_with("\n\n切换：/agent <id>\n\n请回复要切换的 Agent id（或发送「取消」）。"));
}

TEST_F(SlashExecutorTest, StartAndHelpAnswerTheHelpText) {
  EXPECT_EQ(run_slash_command(session_, cmd::Start{}, std::nullopt), current_slash_help_text());
  EXPECT_EQ(run_slash_command(session_, cmd::Help{}, "telegram:1"), current_slash_help_text());
}

TEST_F(SlashExecutorTest, RemoteRulesRefuseBeforeAnything) {
  const struct {
    const char* line;
    const char* refusal;
  } cases[] = {
      {"/fork", "⚠️ 远程会话暂不支持 /fork；请在桌面/CLI 本地操作。"},
      {"/resume last", "⚠️ 远程会话暂不支持 /resume；请用 /continue 继续工作主线，或在桌面/CLI 本地恢复。"},
      {"/journal cleanup confirm", "⚠️ 远程会话暂不支持 /journal cleanup；请在桌面/CLI 本地操作。"},
      {"/context", "⚠️ 远程会话暂不支持 /context；请在桌面/CLI 本地操作。"},
      {"/mode project", "⚠️ 远程会话不能修改 Permission Auto；请在桌面或本地切换。"},
      {"/allow-tool shell always", "远程渠道不支持工具授权；请由本地主 Agent 在桌面端操作。"},
      {"/revoke-tool shell", "远程渠道不支持工具授权；请由本地主 Agent 在桌面端操作。"},
      {"/skill install --force https://example.org/s.zip", "⚠️ 远程会话不能安装技能、插件或工作流；请在桌面或本地操作。"},
      {"/tools install p1", "⚠️ 远程会话不能安装技能、插件或工作流；请在桌面或本地操作。"},
      // A local path: the local call below really installs, and no test fetches from outside.
      {"/wf install /nowhere/w.zip", "⚠️ 远程会话不能安装技能、插件或工作流；请在桌面或本地操作。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(run_slash_command(session_, parsed(c.line), "telegram:1"), c.refusal);
    session::Session channel;
    channel.remote_session = true;
    EXPECT_EQ(run_slash_command(channel, parsed(c.line), std::nullopt), c.refusal);
    EXPECT_NE(run_slash_command(session_, parsed(c.line), std::nullopt), c.refusal);
  }
  // "/mode" alone only shows the mode, which a remote chat may see.
  EXPECT_TRUE(run_slash_command(session_, parsed("/mode"), "telegram:1").starts_with("Permission Auto: off\n"));
}

TEST_F(SlashExecutorTest, DreamingAnswersTheStatusOfTheSessionsSettings) {
  EXPECT_NE(run_slash_command(session_, parsed("/dreaming"), std::nullopt).find("\nDREAMS.md: "), std::string::npos);
}

}  // namespace
}  // namespace zelt::slash
