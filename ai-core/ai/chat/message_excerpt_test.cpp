#include "ai/chat/message_excerpt.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelt::chat {
namespace {

ChatMessage excerpt_message(std::optional<nlohmann::json> content, std::optional<std::string> reasoning) {
  ChatMessage m;
  m.role = "assistant";
  m.content = std::move(content);
  m.reasoning_content = std::move(reasoning);
  return m;
}

TEST(MessageExcerpt, KeepsWhatWouldShowAndDropsTheRest) {
  const nlohmann::json parts = nlohmann::json::array({{{"type", "text"}, {"text", "hi"}}});
  const struct {
    const char* name;
    ChatMessage message;
    std::optional<MessageExcerpt> excerpt;
  } cases[] = {
      {"text", excerpt_message("Done.", std::nullopt), MessageExcerpt{"assistant", "Done.", std::nullopt}},
      {"blank text", excerpt_message("   ", std::nullopt), std::nullopt},
      {"no content", excerpt_message(std::nullopt, std::nullopt), std::nullopt},
      {"parts and reasoning", excerpt_message(parts, " thinking "), MessageExcerpt{"assistant", "", " thinking "}},
      {"parts and blank reasoning", excerpt_message(parts, "\u3000 \n"), std::nullopt},
      {"both", excerpt_message(" a ", "b"), MessageExcerpt{"assistant", " a ", "b"}},
      {"blank text with reasoning", excerpt_message("  ", "r"), MessageExcerpt{"assistant", "  ", "r"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chat_message_excerpt(c.message), c.excerpt);
  }
}

}  // namespace
}  // namespace zelt::chat
