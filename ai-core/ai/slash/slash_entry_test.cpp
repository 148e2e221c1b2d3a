#include "ai/slash/slash_entry.hpp"

#include <gtest/gtest.h>

#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/slash_line_hooks.hpp"
#include "ai/slash/pending_argument.hpp"
#include "ai/slash/slash_executor.hpp"

namespace zelt::slash {
namespace {

class SlashEntryTest : public ::testing::Test {
 protected:
  void SetUp() override { session_.config.prompt_language = config::PromptLanguage::Zh; }
  void TearDown() override { clear_pending_argument("telegram:42"); }
  session::Session session_;
};

TEST_F(SlashEntryTest, APlanReviewPhraseAnswersOnlyWhileAPlanWaits) {
  EXPECT_EQ(handle_session_slash_line(session_, "批准"), std::nullopt);
  session_.plan_pending = true;
  session::Session other;
  other.plan_pending = true;
  const std::string approved = session::services_of(other).approve_plan_execution(other);
  EXPECT_EQ(handle_session_slash_line(session_, "批准"), approved);
  EXPECT_FALSE(session_.plan_pending);
}

TEST_F(SlashEntryTest, ACorrectedCommandRunsAfterTheNotice) {
  const std::string status = run_slash_command(session_, cmd::Status{}, std::nullopt);
  EXPECT_EQ(handle_session_slash_line(session_, "/stauts"),
            "✏️ 已按最接近的命令 /status 执行（你输入的是 /stauts；仅此候选唯一）。\n" + status);
  EXPECT_EQ(handle_session_slash_line(session_, "/status@helper_bot"), status);
  session_.config.prompt_language = config::PromptLanguage::En;
  const std::string english = run_slash_command(session_, cmd::Status{}, std::nullopt);
  EXPECT_EQ(handle_session_slash_line(session_, "/stauts"),
            "✏️ Interpreted /stauts as /status (the only close match).\n" + english);
  EXPECT_EQ(handle_session_slash_line(session_, "hello"), std::nullopt);

  const auto parsed = parse_slash_with_correction("/stauts");
  ASSERT_TRUE(parsed.command.has_value());
  EXPECT_TRUE(std::holds_alternative<cmd::Status>(*parsed.command));
  EXPECT_EQ(parsed.correction, std::pair(std::string("/stauts"), std::string("/status")));
  const auto chat = parse_slash_with_correction("just chatting");
  EXPECT_FALSE(chat.command.has_value());
  EXPECT_FALSE(chat.correction.has_value());
}

TEST_F(SlashEntryTest, StartCommand) {
  const struct {
    const char* text;
    bool start;
  } cases[] = {{" /start ", true}, {"/start@helper_bot", true}, {"开始", true}, {"/start now", false}, {"/Start", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_start_command(c.text), c.start);
  }
}

TEST_F(SlashEntryTest, APendingArgumentIsCompletedReplacedOrCancelled) {
  EXPECT_EQ(answer_pending_argument("telegram:42", "标题"), std::pair(false, std::optional<std::string>()));

  record_pending_argument("telegram:42", MissingArgumentKind::TopicTitle);
  EXPECT_EQ(answer_pending_argument("telegram:42", "周报"), std::pair(true, std::optional<std::string>("/new 周报")));
  EXPECT_EQ(peek_pending_argument("telegram:42"), std::nullopt);

  // A command in place of the title replaces the request; the command itself is answered as usual.
  record_pending_argument("telegram:42", MissingArgumentKind::TopicTitle);
  EXPECT_EQ(answer_pending_argument("telegram:42", "/help"), std::pair(false, std::optional<std::string>()));
  EXPECT_EQ(peek_pending_argument("telegram:42"), std::nullopt);

  record_pending_argument("telegram:42", MissingArgumentKind::TopicTitle);
  EXPECT_EQ(answer_pending_argument("telegram:42", "取消"), std::pair(false, std::optional<std::string>("已取消。")));
  EXPECT_EQ(peek_pending_argument("telegram:42"), std::nullopt);
}

TEST_F(SlashEntryTest, AppendedRepliesGetATimeOrderedIdAndLeaveReadersAlone) {
  const auto before = session_.conversation.ui_messages;
  append_slash_reply(session_, "✅ 好");
  append_slash_reply(session_, "✅ 再来");
  EXPECT_TRUE(before->empty());
  ASSERT_EQ(session_.ui_messages().size(), 2u);
  const auto& first = session_.ui_messages()[0];
  EXPECT_EQ(first.role, chat::UiRole::Assistant);
  EXPECT_EQ(first.text, "✅ 好");
  EXPECT_EQ(first.tokens, 0u);
  EXPECT_EQ(first.cost_usd, std::nullopt);
  EXPECT_EQ(first.msg_id.size(), 36u);
  EXPECT_EQ(first.msg_id[14], '7');
  EXPECT_LE(first.msg_id.substr(0, 13), session_.ui_messages()[1].msg_id.substr(0, 13));
}

TEST_F(SlashEntryTest, TheSessionLoopReachesTheCommandsOnceInstalled) {
  auto& services = session::services_of(session_);
  install_session_slash_handling();
  EXPECT_EQ(services.run_slash_command_text(session_, "/steer 先看日志"),
            std::optional<std::string>("↪ 已记录纠偏，将在下一轮工具循环前注入：先看日志"));
  EXPECT_EQ(services.run_slash_command_text(session_, "你好"), std::nullopt);
  services.record_slash_answer(session_, "答");
  EXPECT_EQ(session_.ui_messages().back().tokens, 0u);
  session::install_slash_line_hooks({});
  EXPECT_EQ(services.run_slash_command_text(session_, "/steer x"), std::nullopt);
}

}  // namespace
}  // namespace zelt::slash
