#include "ai/session/intent_reply.hpp"

#include "base/utf8.hpp"

namespace zelt::session {

::zelt::Result<LlmIntentJson> llm_intent_json_from_json(std::string_view text) {
  return record::from_text<LlmIntentJson>(text);
}

std::optional<LlmIntentJson> read_llm_intent_reply(std::string_view reply) {
  std::string_view text = base::trim_unicode_space(reply);
  if (const auto open = text.find('{'); open != std::string_view::npos) text.remove_prefix(open);
  while (!text.empty() && text.back() == '`') text.remove_suffix(1);
  auto read = llm_intent_json_from_json(text);
  if (!read) return std::nullopt;
  return std::move(*read);
}

}  // namespace zelt::session
