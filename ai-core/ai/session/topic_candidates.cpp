#include "ai/session/topic_candidates.hpp"

#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::session {

std::optional<TopicCandidate> score_topic_candidate(const conversation::ConversationMeta& meta,
                                                    std::string_view current_id, std::string_view message_lower) {
  if (meta.id == current_id || base::is_unicode_blank(meta.title)) return std::nullopt;
  const std::string title = base::unicode_lower(meta.title);
  std::uint64_t score = 0;
  std::string character;
  base::for_each_code_point(title, [&](char32_t c) {
    character.clear();
    base::append_utf8(character, c);
    if (message_lower.find(character) != std::string_view::npos) ++score;
  });
  if (!message_lower.empty() && title.find(message_lower) != std::string::npos) score += 100;
  return TopicCandidate{score, meta.id, meta.updated_at};
}

}  // namespace zelt::session
