#include "ai/builtin_tools/desktop_action_texts.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelt::tools::builtin {
namespace {

TEST(DesktopActionTexts, ButtonsAreQuotedAndNothingElse) {
  EXPECT_EQ(quote_mouse_button(MouseButton::Left), "'left'");
  EXPECT_EQ(quote_mouse_button(MouseButton::Right), "'right'");
  EXPECT_EQ(quote_mouse_button(MouseButton::Middle), "'middle'");
}

TEST(DesktopActionTexts, FailureTexts) {
  std::string message;
  try {
    const auto parsed = nlohmann::json::parse("");
    message = parsed.dump();
  } catch (const nlohmann::json::parse_error& error) {
    message = error.what();
  }
  ASSERT_FALSE(message.empty());
  EXPECT_EQ(osworld_non_json_error(message, ""), "OSWorld run_python 非 JSON: " + message + "; body=");
  EXPECT_EQ(osworld_non_json_error("bad", "<html>"), "OSWorld run_python 非 JSON: bad; body=<html>");
  EXPECT_EQ(vscroll_error("SendInput 被拒绝"), "vscroll 失败: SendInput 被拒绝");
}

}  // namespace
}  // namespace zelt::tools::builtin
