#include "ai/evolution/edit_text_limits.hpp"

#include <fmt/format.h>

#include "ai/secret_guard/secret_detector.hpp"
#include "base/text_lines.hpp"
#include "base/utf8.hpp"

namespace zelt::evolution {

namespace {

// One bounded text: `what` names it in the messages ("人格文本", "prompt", "描述").
Result<void> check_bounded_text(std::string_view text, std::string_view what, std::string_view secret_subject,
                                std::size_t most_bytes, std::size_t most_lines) {
  // The byte test first: an oversized text is refused before it is scanned.
  if (text.size() > most_bytes) return fail(fmt::format("{} {} 字节，超过上限 {} 字节；请精简", what, text.size(), most_bytes));
  const std::size_t lines = base::split_text_lines(text).size();
  if (lines > most_lines) return fail(fmt::format("{} {} 行，超过上限 {} 行；请精简", what, lines, most_lines));
  if (secret_guard::contains_token_like_secret(text))
    return fail(fmt::format("{}疑似包含 API Token/密钥字面量；请改用 {{{{secret:…}}}} 引用或删除", secret_subject));
  return {};
}

}  // namespace

std::string persona_text(const config::AgentSoulConfig& persona) {
  return fmt::format("{}\n{}\n{}\n{}\n{}", persona.soul, persona.operating_rules, persona.user_context,
                     persona.custom_instructions, persona.full_prompt_override);
}

Result<void> check_persona_text(const config::AgentSoulConfig& persona) {
  return check_bounded_text(persona_text(persona), "人格文本", "人格文本", kPersonaTextBytes, kPersonaTextLines);
}

Result<void> check_prompt_text(std::string_view text) {
  if (base::trim_unicode_space(text).empty()) return fail("prompt 不能为空");
  return check_bounded_text(text, "prompt", "prompt ", kPromptTextBytes, kPromptTextLines);
}

Result<void> check_description_text(std::string_view text) {
  if (base::trim_unicode_space(text).empty()) return fail("描述不能为空");
  return check_bounded_text(text, "描述", "描述", kDescriptionTextBytes, kDescriptionTextLines);
}

}  // namespace zelt::evolution
