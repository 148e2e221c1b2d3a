#include "ai/session/busy_message.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/session/confirm_prompt.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/tool_batch_close.hpp"
#include "base/utf8.hpp"

namespace zelt::session {
namespace {

using Kind = DuringConfirmAnswer::Kind;
using ::testing::ElementsAre;

// A session whose batch of two write calls waits for the user.
Session parked_session(bool english = false) {
  Session session;
  session.config.prompt_language = english ? config::PromptLanguage::En : config::PromptLanguage::Zh;
  session.mutable_history().push_back(chat::text_message("user", "写两个文件"));
  chat::ChatMessage assistant = chat::text_message("assistant", "");
  assistant.tool_calls = std::vector<chat::ToolCall>{};
  for (const auto* id : {"w1", "w2"}) {
    chat::ToolCall call;
    call.id = id;
    call.function.name = "write_file";
    call.function.arguments = R"({"path":"a.txt"})";
    assistant.tool_calls->push_back(call);
    session.pending_tool_calls.push_back(PendingToolCall{id, "write_file", "write_file"});
  }
  session.stashed_batch.assistant = assistant;
  session.turn_cancel = std::make_shared<std::atomic<bool>>(false);
  return session;
}

TEST(MessageDuringConfirm, EachKindOfMessageIsToldApart) {
  struct Case {
    std::string text;
    bool english;
    bool busy;
    DuringConfirmAnswer answer;
    // What is left parked, and what went to steering.
    std::size_t parked;
    std::vector<std::string> steering;
  };
  const std::string stop(kInterruptedCallText);
  const std::vector<Case> cases = {
      {"   ", false, true, {Kind::TextReply, ""}, 2, {}},
      {"1", false, true, {Kind::ConfirmReply, ""}, 2, {}},
      {"好！", false, true, {Kind::ConfirmReply, ""}, 2, {}},
      {"/ticket approve T-1", false, true, {Kind::ConfirmReply, ""}, 2, {}},
      // Short and saying nothing on its own: the resolver repeats the legend.
      {"嗯", false, true, {Kind::ConfirmReply, ""}, 2, {}},
      {"停止执行", false, true, {Kind::TextReply, stop}, 0, {}},
      {"不对，改成 B", false, true, {Kind::SteeringKept, "↪ 已记下纠偏（仍待工具确认）：不对，改成 B"}, 2, {"不对，改成 B"}},
      {"/steer use tabs", false, true, {Kind::SteeringKept, "↪ 已记下纠偏（仍待工具确认）：use tabs"}, 2, {"use tabs"}},
      {"/补充 还有一个文件", false, true, {Kind::SteeringKept, "↪ 已记下纠偏（仍待工具确认）：还有一个文件"}, 2, {"还有一个文件"}},
      {"/steer", false, true, {Kind::TextReply, ""}, 2, {}},
      {"Hold on, use b.txt",
       true,
       true,
       {Kind::SteeringKept, "↪ Steering noted (tools still awaiting confirmation): Hold on, use b.txt"},
       2,
       {"Hold on, use b.txt"}},
      {"  请改为清理日志目录里的旧文件 ", false, true, {Kind::Cancelled, "↪ 已取消待确认，改处理：请改为清理日志目录里的旧文件"}, 0, {}},
      {"为什么？", false, false, {Kind::Cancelled, "↪ 已取消待确认，正在处理：为什么？"}, 0, {}},
      {"why is this needed?", true, true,
       {Kind::Cancelled, "↪ Pending confirmation cancelled; handling instead: why is this needed?"}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Session session = parked_session(c.english);
    EXPECT_EQ(handle_message_during_confirm(session, c.text, c.busy), c.answer);
    EXPECT_EQ(session.pending_tool_calls.size(), c.parked);
    EXPECT_EQ(session.steering_queue, c.steering);
    // Only a stop ends the turn; only a new instruction waits in the stash.
    EXPECT_EQ(session.turn_cancel->load(), c.answer.text == stop);
    EXPECT_EQ(session.queued_user_message,
              c.answer.kind == Kind::Cancelled ? std::string(base::trim_unicode_space(c.text)) : std::string());
    if (c.parked == 0) {
      // Both calls were answered as interrupted and the batch was closed.
      EXPECT_FALSE(session.stashed_batch.assistant);
      std::size_t interrupted = 0;
      for (const auto& m : session.history())
        if (m.role == "tool" && m.content == nlohmann::json(stop)) ++interrupted;
      EXPECT_EQ(interrupted, 2u);
    }
  }
  Session idle;
  EXPECT_EQ(handle_message_during_confirm(idle, "1", true).kind, Kind::NothingParked);
}

TEST(MessageWhileBusy, AnswersAndHandsNewInstructionsToThePipeline) {
  // Nothing parked.
  {
    Session session;
    session.conversation_id = "c";
    session.config.prompt_language = config::PromptLanguage::Zh;
    EXPECT_EQ(answer_message_while_busy(session, "  "), "");
    EXPECT_EQ(answer_message_while_busy(session, "好"), "↪ 已记下（当前无待确认，将作为纠偏）");
    EXPECT_THAT(session.steering_queue, ElementsAre("好"));
    EXPECT_EQ(answer_message_while_busy(session, "also check logs"), "↪ 已收到新消息，正在处理");
    ASSERT_FALSE(session.history().empty());
    EXPECT_EQ(session.history().back().role, "user");
    EXPECT_EQ(session.history().back().content, nlohmann::json("also check logs"));
    session.config.prompt_language = config::PromptLanguage::En;
    EXPECT_EQ(answer_message_while_busy(session, "ok"), "↪ Noted (nothing pending; recorded as steering)");
    EXPECT_EQ(answer_message_while_busy(session, "next task"), "↪ New message received; processing");
  }
  // A new instruction: the calls are answered as interrupted, then the instruction follows.
  {
    Session session = parked_session();
    session.conversation_id = "c";
    EXPECT_EQ(answer_message_while_busy(session, "请改为清理日志目录里的旧文件"),
              "↪ 已取消待确认，改处理：请改为清理日志目录里的旧文件");
    EXPECT_TRUE(session.pending_tool_calls.empty());
    EXPECT_TRUE(session.queued_user_message.empty());
    const auto& history = session.history();
    ASSERT_GE(history.size(), 4u);
    EXPECT_EQ(history[history.size() - 2].role, "tool");
    EXPECT_EQ(history.back().role, "user");
    EXPECT_EQ(history.back().content, nlohmann::json("请改为清理日志目录里的旧文件"));
  }
  // A reply that is no answer leaves the calls parked and repeats the legend.
  {
    Session session = parked_session();
    EXPECT_EQ(answer_message_while_busy(session, "嗯"), confirm_unrecognized_text("嗯", false));
    EXPECT_EQ(session.pending_tool_calls.size(), 2u);
  }
  // The session's services answer the same way.
  {
    Session session = parked_session();
    EXPECT_EQ(services_of(session).handle_message_while_busy(session, "不对，改成 B"),
              "↪ 已记下纠偏（仍待工具确认）：不对，改成 B");
  }
}

}  // namespace
}  // namespace zelt::session
