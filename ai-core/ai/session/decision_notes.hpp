// Small operations of the message pipeline that several parts share: the bounded decision log a
// conversation keeps of the user's decisions and corrections, "@name" mentions of team members in
// a user message, and the shortening of a quoted message for a notice. Pure except for the log
// they are given; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/conversation/conversation_snapshot.hpp"

namespace zelt::session {

// Longest decision text kept, in characters (then "…").
inline constexpr std::size_t kDecisionTextLimit = 200;

// Adds `text` (secrets masked, white space collapsed, cut) to `log` under `source`, keeping at
// most `max_entries` entries (at least 1) and numbering on from the last; false when the text is
// blank or the same source already holds the same text (compared lower-cased).
bool append_decision_note(std::vector<conversation::DecisionEntry>& log, conversation::DecisionSource source,
                          std::string_view text, std::size_t max_entries, std::uint64_t now_unix_secs);
// The same at the current time.
bool append_decision_note(std::vector<conversation::DecisionEntry>& log, conversation::DecisionSource source,
                          std::string_view text, std::size_t max_entries);

struct MentionCandidate {
  std::string id;
  std::string display_name;
};
struct Mention {
  std::string id;
  std::string display_name;
  bool operator==(const Mention&) const = default;
};

// Whether `text` begins with the trimmed `prefix`, character by character after lower-casing
// both; a blank prefix never matches.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix);
// The candidates mentioned by "@name" (the "@" at the start, after white space or punctuation),
// each once, in the order of their first mention; the longest matching name wins, a later
// candidate among equally long ones.
std::vector<Mention> find_mentions(std::string_view text, std::span<const MentionCandidate> candidates);
// The mentions whose member runs delegated work now, in order.
std::vector<Mention> keep_running_mentions(std::span<const Mention> mentions, const std::set<std::string>& running);
// `text` when it has at most 48 characters, else its first 48 and "…".
std::string shorten_for_notice(std::string_view text);

}  // namespace zelt::session
