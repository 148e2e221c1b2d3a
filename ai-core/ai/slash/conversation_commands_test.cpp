#include "ai/slash/conversation_commands.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/conversation/conversation_meta.hpp"
#include "ai/conversation_fts/archives.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/slash/slash_executor.hpp"
#include "base/text_truncate.hpp"

namespace zelt::slash {
namespace {

// The session services the commands reach, recorded; compaction does what the test sets.
class ConversationServices : public session::SessionServices {
 public:
  std::vector<std::string> calls;
  std::function<void(session::Session&)> compaction;
  void persist_conversation(session::Session&) override { calls.push_back("persist"); }
  Result<void> compact_context(session::Session& session) override {
    calls.push_back("compact");
    if (compaction) compaction(session);
    return {};
  }
  void enqueue_steering(session::Session&, std::string text) override { calls.push_back("steer " + text); }
};

session::History texts(std::initializer_list<std::string> contents) {
  session::History history;
  for (const auto& c : contents) history.push_back(chat::text_message("user", c));
  return history;
}

class ConversationCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.config.prompt_language = config::PromptLanguage::Zh;
    session_.services = services_;
  }
  std::string run(SlashCommand command) { return run_slash_command(session_, std::move(command), std::nullopt); }

  std::shared_ptr<ConversationServices> services_ = std::make_shared<ConversationServices>();
  session::Session session_;
};

TEST_F(ConversationCommandsTest, AnUnknownAgentSwitchesToTheAssistantAndListsTheAgents) {
  session_.agent_id = "coder";
  const std::string reply = run(cmd::SwitchAgent{"nobody"});
  EXPECT_EQ(session_.agent_id, "assistant");
  EXPECT_TRUE(reply.starts_with("⚠️ 未知 Agent「nobody」，已切换到 [")) << reply;
  EXPECT_TRUE(reply.ends_with("\n\n切换：/agent <id>")) << reply;
  EXPECT_NE(reply.find("\n\n可用 Agent：\n"), std::string::npos) << reply;

  const std::string known = run(cmd::SwitchAgent{"assistant"});
  EXPECT_TRUE(known.starts_with("✅ 已切换到 [")) << known;
  EXPECT_TRUE(known.ends_with("]（assistant）")) << known;
}

TEST_F(ConversationCommandsTest, DeleteWithoutATopicChangesNothing) {
  EXPECT_EQ(run(cmd::DeleteTopic{}), "无当前话题可删除。");
  EXPECT_TRUE(session_.conversation_id.empty());
}

TEST_F(ConversationCommandsTest, SteerShowsTheFirstSixtyCharactersOfTheTrimmedText) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "纠";
  const std::string reply = run(cmd::Steer{"  " + text + " "});
  EXPECT_EQ(reply, "↪ 已记录纠偏，将在下一轮工具循环前注入：" + std::string(base::prefix_chars(text, 60)));
  EXPECT_EQ(services_->calls, std::vector<std::string>{"steer " + text});
  EXPECT_EQ(run(cmd::Steer{" \t"}), "用法：/steer <纠偏内容>");
}

TEST_F(ConversationCommandsTest, CompactionReportsCountsAndNeverANegativeSaving) {
  const struct {
    const char* name;
    session::History after;
    const char* reply;
  } cases[] = {
      {"shrinks", texts({"ab"}), "✅ 已压缩上下文：10 → 2 字符（约节省 8）"},
      {"grows", texts({"一二三四五六七八九十一二"}), "✅ 已压缩上下文：10 → 12 字符（约节省 0）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session_.mutable_history() = texts({"12345", "六七八九十"});
    services_->calls.clear();
    services_->compaction = [&](session::Session& s) { s.mutable_history() = c.after; };
    EXPECT_EQ(run(cmd::Compact{}), c.reply);
    EXPECT_EQ(services_->calls, (std::vector<std::string>{"compact", "persist"}));
  }

  session_.config.memory.enabled = false;
  services_->calls.clear();
  EXPECT_EQ(run(cmd::Compress{}), "记忆未启用，无法压缩。");
  EXPECT_TRUE(services_->calls.empty());
}

// The built-in services compact for real: the older turns leave the history, and the compaction
// leaves its summary chunk.
TEST_F(ConversationCommandsTest, BuiltInCompactionFoldsTheOlderTurnsIntoTheSummary) {
  session::Session plain;
  plain.config.prompt_language = config::PromptLanguage::Zh;
  plain.config.memory.enabled = true;
  plain.config.memory.keep_recent_turns = 1;
  session::History history;
  for (int i = 0; i < 12; ++i) {
    history.push_back(chat::text_message("user", fmt::format("第 {} 个问题：{}", i, std::string(200, 'q'))));
    history.push_back(chat::text_message("assistant", fmt::format("第 {} 个回答：{}", i, std::string(200, 'a'))));
  }
  plain.mutable_history() = history;
  const std::string reply = run_slash_command(plain, cmd::Compact{}, std::nullopt);
  EXPECT_TRUE(reply.starts_with("✅ 已压缩上下文：")) << reply;
  EXPECT_LT(plain.history().size(), history.size());
  EXPECT_EQ(plain.conversation.summary_chunks.size(), 1u);
  EXPECT_FALSE(plain.conversation.rolling_summary.empty());
}

TEST_F(ConversationCommandsTest, ContextSummaryViews) {
  EXPECT_EQ(run(cmd::Context{ContextSummary{}}), "当前会话暂无摘要溯源（尚未发生压缩）。");
  const auto archive = conversation_fts::archive_conversation_text("c1", "assistant", std::nullopt, "1-0", "压缩前",
                                                                    "t", "归档原文");
  ASSERT_TRUE(archive.has_value());
  session_.conversation.summary_chunks = {
      {.index = 1, .archive_id = *archive, .messages = 4, .chars = 40, .mode = "extractive"},
      {.index = 2, .archive_id = "", .messages = 2, .chars = 20, .mode = "generative"},
      {.index = 3, .archive_id = "1-99", .messages = 1, .chars = 10, .mode = "extractive"},
  };
  const struct {
    std::optional<std::uint64_t> index;
    std::string reply;
  } cases[] = {
      {7, "没有第 7 段摘要溯源。"},
      {2, "#2 这次压缩没有归档（archive_id 为空）；只能看滚动摘要，原文已不可找回。"},
      {3, "#3 的归档 1-99 不在磁盘上（可能已滚旧/被清理）。"},
      {1, "#1 · archive=" + *archive + " · messages=4 · chars=4\n\n归档原文"},
      {std::nullopt, "摘要溯源（最新在前）：\n• #3 · archive=1-99 · messages=1 · chars=10 · extractive\n"
                     "• #2 · archive=(未归档) · messages=2 · chars=20 · generative\n• #1 · archive=" +
                         *archive + " · messages=4 · chars=40 · extractive\n\n读取第 n 段归档原文：/context summary <n>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index.value_or(0));
    EXPECT_EQ(run(cmd::Context{ContextSummary{c.index}}), c.reply);
  }
}

TEST_F(ConversationCommandsTest, ContextDecisionsNewestFirst) {
  EXPECT_EQ(run(cmd::Context{ContextDecisions{}}), "当前会话暂无已定决策。");
  session_.conversation.decision_log = {{.id = 1, .source = session::DecisionSource::User, .text = "用 C++"},
                                        {.id = 2, .source = session::DecisionSource::Plan, .text = "先写测试"}};
  EXPECT_EQ(run(cmd::Context{ContextDecisions{}}),
            "当前会话决策（最新在前）：\n• D2 [plan] 先写测试\n• D1 [user] 用 C++\n\n这些决策已随会话快照持久化，压缩后仍会注入任务焦点。");
  // The overview is the context status: window, budgets and what the conversation holds.
  const std::string overview = run(cmd::Context{ContextOverview{}});
  EXPECT_TRUE(overview.starts_with("🧠 上下文状态\n窗口 ")) << overview;
  EXPECT_NE(overview.find("· 已定决策 2 条\n"), std::string::npos) << overview;
}

TEST_F(ConversationCommandsTest, TopicsListsEightOfTheSessionsAgentOnly) {
  for (int i = 0; i < 14; ++i) {
    conversation::ConversationMeta meta;
    meta.id = "c" + std::to_string(i);
    meta.title = "T" + std::to_string(i);
    meta.agent_id = i % 7 == 3 ? "other" : "assistant";
    session_.conversations.push_back(meta);
  }
  session_.conversation_id = "c2";
  const std::string reply = run(cmd::Topics{});
  EXPECT_TRUE(reply.starts_with("最近话题（Agent: ")) << reply;
  EXPECT_TRUE(reply.ends_with(":\n• `c0` T0\n• `c1` T1\n• `c2` T2 ← 当前\n• `c4` T4\n• `c5` T5\n• `c6` T6\n"
                              "• `c7` T7\n• `c8` T8"))
      << reply;

  session_.agent_id = "nobody-here";
  EXPECT_TRUE(run(cmd::Topics{}).ends_with(":\n（暂无其他话题）"));
}

TEST_F(ConversationCommandsTest, ContinueReturnsToTheMainLineOnlyWhenOneIsSuspended) {
  session_.work_phase = session::WorkPhase::Active;
  EXPECT_EQ(run(cmd::Continue{}), "当前没有挂起的工作主线。发送新消息即可。");

  session_.work_phase = session::WorkPhase::Detour;
  session_.detour_started_at = 100;
  session_.detour_turn_count = 3;
  EXPECT_EQ(run(cmd::Continue{}), "▶ 已恢复工作模式。");
  EXPECT_EQ(session_.work_phase, session::WorkPhase::Active);
  EXPECT_EQ(session_.detour_started_at, std::nullopt);
  EXPECT_EQ(session_.detour_turn_count, 0u);

  session_.work_pin = session::WorkSessionPin{.label = "重构解析器"};
  EXPECT_EQ(run(cmd::Continue{}), "▶ 已恢复主线：重构解析器");
}

TEST_F(ConversationCommandsTest, ClearEmptiesTheConversationAndOpensANewOne) {
  session_.conversation_id = "old";
  session_.mutable_history() = texts({"旧消息"});
  session_.conversation.rolling_summary = "旧摘要";
  session_.pending_tool_calls.resize(1);
  session_.work_pin = session::WorkSessionPin{.label = "主线"};
  session_.detour_turn_count = 2;
  session_.parked.project_doc_declined = true;
  session_.parked.paused_after_reject = true;
  session_.parked.reject_pause_notice = "⏸ 已暂停";
  const std::string reply = run(cmd::Clear{});
  EXPECT_TRUE(reply.starts_with("✅ 对话已清空（当前 Agent: ")) << reply;
  EXPECT_NE(session_.conversation_id, "old");
  EXPECT_FALSE(session_.conversation_id.empty());
  EXPECT_TRUE(session_.history().empty());
  EXPECT_TRUE(session_.conversation.rolling_summary.empty());
  EXPECT_TRUE(session_.pending_tool_calls.empty());
  EXPECT_EQ(session_.work_pin, std::nullopt);
  EXPECT_EQ(session_.detour_turn_count, 0u);
  EXPECT_FALSE(session_.parked.project_doc_declined) << "the instruction-file refusal belongs to the conversation";
  EXPECT_EQ(session_.parked.reject_pause_notice, "⏸ 已暂停") << "the pause clears with the next user message";

  const std::string created = run(cmd::NewTopic{"周报"});
  EXPECT_EQ(created.substr(0, created.find('`', created.find('`') + 1) + 1),
            "✅ 已新建话题 `" + session_.conversation_id + "`");
  ASSERT_FALSE(session_.conversations.empty());
  bool titled = false;
  for (const auto& meta : session_.conversations) titled = titled || (meta.id == session_.conversation_id && meta.title == "周报");
  EXPECT_TRUE(titled);
}

TEST_F(ConversationCommandsTest, AbortStopsThePendingCallsAndSaves) {
  session_.pending_tool_calls.resize(2);
  EXPECT_EQ(run(cmd::Abort{}), "⏹ 对话已中止，待确认工具已清除。");
  EXPECT_TRUE(session_.pending_tool_calls.empty());
  EXPECT_EQ(services_->calls.back(), "persist");
}

}  // namespace
}  // namespace zelt::slash
