#include "ai/scheduled_task/task_context_trim.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/scheduled_task/text_testing.hpp"
#include "ai/session/auto_continue.hpp"
#include "ai/session/message_text.hpp"
#include "ai/session/session.hpp"
#include "base/text_truncate.hpp"

namespace zelt::scheduled_task {
namespace {

using testing::repeated;

// A tool call and its result.
std::vector<chat::ChatMessage> trim_round(std::string id, std::string result) {
  chat::ChatMessage call = chat::text_message("assistant", "");
  chat::ToolCall tool_call;
  tool_call.id = id;
  tool_call.function.name = "web_search";
  tool_call.function.arguments = "{}";
  call.tool_calls = std::vector<chat::ToolCall>{tool_call};
  chat::ChatMessage answer = chat::text_message("tool", std::move(result));
  answer.tool_call_id = id;
  answer.name = "web_search";
  return {std::move(call), std::move(answer)};
}

// The system prompt, then per user request one tool round and a reply of `reply_chars` more
// characters (4 messages each).
session::History trim_history(std::size_t requests, std::size_t reply_chars = 0) {
  session::History history{chat::text_message("system", "你是助手")};
  for (std::size_t i = 0; i < requests; ++i) {
    history.push_back(chat::text_message("user", "请求" + std::to_string(i)));
    for (auto& m : trim_round("c" + std::to_string(i), "结果")) history.push_back(m);
    history.push_back(chat::text_message("assistant", "答" + repeated("长", reply_chars)));
  }
  return history;
}

std::string trim_text(const chat::ChatMessage& message) { return message.content_text() ? *message.content_text() : ""; }

TEST(TaskContextTrim, LongToolResultsAreCutByCharacters) {
  const struct {
    const char* name;
    std::string result;
    std::string kept;
  } cases[] = {
      {"3,500 characters stay", repeated("a", 3500), repeated("a", 3500)},
      {"3,501 characters are cut", repeated("a", 3501), repeated("a", 3500) + std::string(kToolResultCutNote)},
      {"3,600 Chinese characters are cut at 3,500 characters", repeated("中", 3600),
       repeated("中", 3500) + std::string(kToolResultCutNote)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session::Session session;
    session.mutable_history() = {chat::text_message("user", "x")};
    for (auto& m : trim_round("c1", c.result)) session.mutable_history().push_back(m);
    const auto held = session.conversation.api_messages;
    const session::History before = *held;
    trim_task_context(session, TrimForce::IfLarge);
    EXPECT_EQ(*held, before);
    ASSERT_EQ(session.history().size(), 3u);
    EXPECT_EQ(trim_text(session.history()[2]), c.kept);
    EXPECT_EQ(session.history()[2].tool_call_id, "c1");
  }
  // Structured content is measured and cut as its JSON text.
  session::Session session;
  session.mutable_history() = trim_round("c1", "");
  session.mutable_history()[1].content = nlohmann::json::array({{{"type", "text"}, {"text", repeated("b", 4000)}}});
  trim_task_context(session, TrimForce::IfLarge);
  ASSERT_TRUE(session.history()[1].content->is_string());
  EXPECT_EQ(base::count_chars(trim_text(session.history()[1])), 3500 + base::count_chars(kToolResultCutNote));
}

TEST(TaskContextTrim, TheHistoryIsCutOnlyWhenLargeOrForced) {
  // 89,999 characters stay whole when not forced.
  session::Session small;
  small.mutable_history() = trim_history(10, 100);
  const auto size_now = session::messages_char_count(small.history());
  small.mutable_history().push_back(chat::text_message("user", repeated("字", 89'999 - size_now)));
  ASSERT_EQ(session::messages_char_count(small.history()), 89'999u);
  const session::History before = small.history();
  trim_task_context(small, TrimForce::IfLarge);
  EXPECT_EQ(small.history(), before);

  // Six messages are never cut, forced or not.
  session::Session six;
  six.mutable_history() = trim_history(1);
  six.mutable_history().push_back(chat::text_message("user", repeated("字", 90'000)));
  ASSERT_EQ(six.history().size(), 6u);
  const session::History six_before = six.history();
  trim_task_context(six, TrimForce::Always);
  trim_task_context(six, TrimForce::IfLarge);
  EXPECT_EQ(six.history(), six_before);
}

TEST(TaskContextTrim, ACutKeepsTheFirstMessageTheNoteAndATailFromAUserRequest) {
  // 40 messages, the requests at 1, 5, … 37, the last round's reply still to come.
  session::History forty = trim_history(9, 10'000);
  forty.push_back(chat::text_message("user", "请求9"));
  for (auto& m : trim_round("c9", "结果")) forty.push_back(m);
  ASSERT_EQ(forty.size(), 40u);
  ASSERT_GE(session::messages_char_count(forty), 90'000u);
  session::History ten = trim_history(2);
  ten.push_back(chat::text_message("user", "继续"));
  ASSERT_EQ(ten.size(), 10u);
  const struct {
    const char* name;
    session::History history;
    TrimForce force;
    std::size_t first_kept;  // the index of the message the kept tail starts with
  } cases[] = {
      // 24 kept propose index 16; the cut moves on to the request at 17.
      {"large, not forced", forty, TrimForce::IfLarge, 17},
      // 16 kept propose index 24; the request at 25.
      {"forced", forty, TrimForce::Always, 25},
      // 10 messages, fewer than 16: proposed 0, the first request at 1.
      {"forced on a short history", ten, TrimForce::Always, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session::Session session;
    session.mutable_history() = c.history;
    // A reader on another thread holds the old list: it must stay as it was.
    const auto held = session.conversation.api_messages;
    trim_task_context(session, c.force);
    EXPECT_EQ(*held, c.history);
    const session::History& after = session.history();
    ASSERT_EQ(after.size(), 2 + c.history.size() - c.first_kept);
    EXPECT_EQ(after[0], c.history[0]);
    EXPECT_EQ(after[1], chat::text_message("user", std::string(kMovedOutNote)));
    EXPECT_EQ(after[2], c.history[c.first_kept]);
    EXPECT_EQ(after[2].role, "user");
    EXPECT_EQ(after.back(), c.history.back());
  }
}

// The two checks of a turn's last reply that the turn end uses beside the trimming.
TEST(TaskContextTrim, ThePlaceholderAndToolCallChecksOfTheLastReply) {
  EXPECT_TRUE(session::is_placeholder_reply("  ✓ 完成 \n"));
  EXPECT_TRUE(session::is_placeholder_reply(""));
  EXPECT_TRUE(session::is_placeholder_reply("（无回复）"));
  EXPECT_FALSE(session::is_placeholder_reply("完成"));

  session::History history = trim_round("c1", "结果");
  EXPECT_TRUE(session::last_assistant_has_tool_calls(history));
  history.push_back(chat::text_message("assistant", "答"));
  EXPECT_FALSE(session::last_assistant_has_tool_calls(history));
  EXPECT_FALSE(session::last_assistant_has_tool_calls({chat::text_message("user", "x")}));
}

}  // namespace
}  // namespace zelt::scheduled_task
