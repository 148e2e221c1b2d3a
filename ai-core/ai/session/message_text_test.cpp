#include "ai/session/message_text.hpp"

#include <gtest/gtest.h>

#include "ai/provider/token_estimate.hpp"

namespace zelt::session {
namespace {

TEST(MessageText, PlainTextOfTextAndPartContents) {
  auto parts = chat::text_message("user", "");
  parts.content = nlohmann::json::array({{{"type", "text"}, {"text", "一"}},
                                         {{"type", "image_url"}, {"image_url", {{"url", "data:x"}}}},
                                         {{"type", "text"}, {"text", "二"}}});
  EXPECT_EQ(message_plain_text(parts), "一\n二");
  EXPECT_EQ(message_plain_text(chat::text_message("user", "hi")), "hi");
  chat::ChatMessage none;
  EXPECT_EQ(message_plain_text(none), "");
}

TEST(MessageText, SystemNotesAreNotTheUsersText) {
  const struct {
    const char* text;
    bool injected;
  } cases[] = {{"系统提示：先读文件", true},
               {"（系统提示：你已经调用了多个工具。）", true},
               {"（用户纠偏 · 当前任务进行中）改成蓝色", true},
               {"（系统：较早的工具调用结果已移出上下文）", true},
               {"（此前对话已压缩为以下摘要）…", true},
               // The note a hard drop leaves is no turn of the user.
               {"（系统：为腾出上下文，**较早的对话已从本次请求中移出**…）", true},
               {"(System: to free context, **earlier turns were removed from this request**…)", true},
               {"请把系统提示改短", false},
               {"hello", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_system_injected_text(c.text), c.injected);
  }
  std::vector<chat::ChatMessage> messages{chat::text_message("user", "真正的问题"), chat::text_message("assistant", "答"),
                                          chat::text_message("user", "系统提示：继续"), chat::text_message("user", "")};
  EXPECT_EQ(last_user_text(messages), "真正的问题");
  EXPECT_EQ(last_user_text(std::span<const chat::ChatMessage>{}), std::nullopt);
}

TEST(MessageText, TheCutMovesToAGenuineUserMessage) {
  chat::ChatMessage image = chat::text_message("user", "");
  image.content = nlohmann::json::array({{{"type", "image_url"}, {"image_url", {{"url", "data:x"}}}}});
  const std::vector<chat::ChatMessage> messages{
      chat::text_message("user", "first"),        chat::text_message("assistant", "a"),
      chat::text_message("user", "系统提示：继续"), chat::text_message("user", "second"),
      chat::text_message("tool", "t"),            chat::text_message("user", "系统提示：再继续"),
      chat::text_message("assistant", "b")};
  const std::vector<chat::ChatMessage> notes_only{chat::text_message("assistant", "a"),
                                                  chat::text_message("user", "系统提示：继续")};
  const std::vector<chat::ChatMessage> with_image{chat::text_message("assistant", "a"), image};
  const struct {
    const char* what;
    const std::vector<chat::ChatMessage>* list;
    std::size_t start, cut;
  } cases[] = {
      {"already at a user message", &messages, 0, 0},
      {"forward past a note", &messages, 1, 3},
      {"only a note after start: back to the last genuine one", &messages, 4, 3},
      {"beyond the end", &messages, 9, 9},
      {"no genuine user message at all", &notes_only, 0, 0},
      {"non-text content counts", &with_image, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(user_turn_cut_index(*c.list, c.start), c.cut);
  }
}

TEST(MessageText, EstimateCountsFourPerMessageAndEveryText) {
  EXPECT_EQ(estimate_tokens({}), 0u);
  auto call = chat::text_message("assistant", "ok");
  call.reasoning_content = "think";
  call.tool_calls = std::vector<chat::ToolCall>{{"c", "function", {"read_file", R"({"path":"a"})", {}}}};
  const std::vector<chat::ChatMessage> messages{chat::text_message("user", "你好"), call};
  using provider::estimate_text_tokens;
  EXPECT_EQ(estimate_tokens(messages), 8 + estimate_text_tokens("你好") + estimate_text_tokens("ok") +
                                           estimate_text_tokens("think") + estimate_text_tokens("read_file") +
                                           estimate_text_tokens(R"({"path":"a"})"));
}

}  // namespace
}  // namespace zelt::session
