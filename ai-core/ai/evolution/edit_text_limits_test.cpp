#include "ai/evolution/edit_text_limits.hpp"

#include <gtest/gtest.h>

#include "ai/evolution/error_text_testing.hpp"

namespace zelt::evolution {
namespace {

using testing::error_of;

// n lines of `width` bytes each, every one ended by a line feed.
std::string lines(std::size_t n, std::size_t width = 1) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += std::string(width, 'x') + "\n";
  return out;
}


TEST(EditTextLimits, PersonaTextCountsItsFiveJoinedTexts) {
  const char* secret = "人格文本疑似包含 API Token/密钥字面量；请改用 {{secret:…}} 引用或删除";
  config::AgentSoulConfig empty;
  empty.display_name = std::string(20000, 'n');  // not part of the persona text
  EXPECT_EQ(persona_text(empty), "\n\n\n\n");
  // An all-empty persona is four line feeds, four lines, and passes.
  EXPECT_TRUE(check_persona_text(empty));
  const struct {
    std::string soul;
    std::string error;
  } cases[] = {
      {"", ""},
      {std::string(12288 - 4, 'x'), ""},
      {std::string(12289 - 4, 'x'), "人格文本 12289 字节，超过上限 12288 字节；请精简"},
      // The four empty texts after the soul add three lines (the last line feed opens none).
      {lines(96) + "x", ""},
      {lines(97) + "x", "人格文本 101 行，超过上限 100 行；请精简"},
      {"key sk-a1b2c3d4e5f6g", secret},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.soul.size());
    config::AgentSoulConfig persona = empty;
    persona.soul = c.soul;
    EXPECT_EQ(error_of(check_persona_text(persona)), c.error);
  }
}

TEST(EditTextLimits, PromptsAndDescriptionsMustHoldTextWithinTheirBounds) {
  const struct {
    std::string text;
    bool prompt;
    std::string error;
  } cases[] = {
      {" \n \r\n\t", true, "prompt 不能为空"},
      {std::string(16384, 'x'), true, ""},
      {std::string(16385, 'x'), true, "prompt 16385 字节，超过上限 16384 字节；请精简"},
      {lines(199, 81) + std::string(16384 - 199 * 82, 'x'), true, ""},
      {lines(200, 80) + std::string(16384 - 200 * 81, 'x'), true, "prompt 201 行，超过上限 200 行；请精简"},
      {lines(200), true, ""},  // the final line feed opens no line
      {"xoxb-123-456-abc", true, "prompt 疑似包含 API Token/密钥字面量；请改用 {{secret:…}} 引用或删除"},
      {"", false, "描述不能为空"},
      {std::string(1024, 'x'), false, ""},
      {std::string(1025, 'x'), false, "描述 1025 字节，超过上限 1024 字节；请精简"},
      {lines(20), false, ""},
      {std::string(19, 'x') + "\r\n" + lines(19), false, ""},
      {lines(21), false, "描述 21 行，超过上限 20 行；请精简"},
      {"uses xoxb-123-456-abc", false, "描述疑似包含 API Token/密钥字面量；请改用 {{secret:…}} 引用或删除"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(error_of(c.prompt ? check_prompt_text(c.text) : check_description_text(c.text)), c.error);
  }
}

}  // namespace
}  // namespace zelt::evolution
