// How well a conversation of the session's list fits the user's message, for the section of the
// prompt that names candidate topics to switch to: each character of the lower-cased title that
// occurs in the lower-cased message counts one, and a title that contains the whole message gets
// 100 more. The caller drops scores of 0, orders the rest and lists at most five. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai/conversation/conversation_meta.hpp"

namespace zelt::session {

struct TopicCandidate {
  std::uint64_t score = 0;
  std::string id;
  std::int64_t updated_at = 0;
  bool operator==(const TopicCandidate&) const = default;
};

// Nothing for the current conversation (`current_id`) and for a blank title. `message_lower` is
// the user's message already lower-cased.
std::optional<TopicCandidate> score_topic_candidate(const conversation::ConversationMeta& meta,
                                                    std::string_view current_id, std::string_view message_lower);

}  // namespace zelt::session
