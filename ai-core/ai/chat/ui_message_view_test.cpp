#include "ai/chat/ui_message_view.hpp"

#include <gtest/gtest.h>

namespace zelt::chat {
namespace {

TEST(UiMessageViewTest, RolesAndReasoning) {
  struct Case {
    UiRole role;
    std::optional<std::string> reasoning;
    std::optional<std::string> expected;  // compact JSON
  };
  const std::vector<Case> cases = {
      {UiRole::User, std::nullopt, R"({"content":"你好","reasoning":null,"role":"user"})"},
      {UiRole::Assistant, std::nullopt, R"({"content":"你好","reasoning":null,"role":"ai"})"},
      {UiRole::Assistant, "想了想", R"({"content":"你好","reasoning":"想了想","role":"ai"})"},
      {UiRole::System, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.value_or("(none)"));
    UiMessage m;
    m.role = c.role;
    m.text = "你好";
    m.reasoning = c.reasoning;
    m.tokens = 5;
    m.agent_id = "coder";
    const auto view = ui_message_view(m);
    ASSERT_EQ(view.has_value(), c.expected.has_value());
    if (view) {
      EXPECT_EQ(view->dump(), *c.expected);
    }
  }
}

}  // namespace
}  // namespace zelt::chat
