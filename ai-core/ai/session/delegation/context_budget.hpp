// A sub-agent's conversation kept within the model's context window: the estimate of its next
// request against its share of the smallest window, the compaction of its older messages into
// the rolling summary past 80 % of that window, the checkpoint that replaces the whole
// conversation by one note, and the title under which replaced messages are archived. Session
// thread, between rounds; the message list is replaced as a whole, never changed while shared.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/session/delegation/records.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::delegation {

// How many recent messages compaction keeps: 3 × max(keep_recent_turns, 2), at most 18.
std::size_t kept_message_count(std::size_t keep_recent_turns);

// Where the older part ends when `keep` messages are kept: moved back over tool results so they
// stay with their call; nothing when that reaches the start or the list is not longer than `keep`.
std::optional<std::size_t> compaction_split(std::span<const chat::ChatMessage> messages, std::size_t keep);

struct ContextUsage {
  std::uint64_t estimate = 0;
  std::uint64_t limit = 0;  // 0: no limit known
};

// The tokens the next request takes (prompt, tool definitions, messages) and its limit, by the rule
// of the session's own turn (context_budget.hpp): `percent` of the smallest window the session
// plans with, but never less than the fixed part (prompt, tool definitions) plus the conversation's
// floor of that window (within the same percent), so that the fixed part alone never pauses a
// delegation.
ContextUsage delegated_context_usage(session::Session& session, std::string_view agent_id,
                                     const std::optional<std::vector<std::string>>& role_tools,
                                     std::string_view system_prompt, std::span<const chat::ChatMessage> messages,
                                     std::uint8_t percent);

// Folds the older messages into the rolling summary once they pass 80 % of the window.
void compact_delegated_context(session::Session& session, ActiveDelegation& delegation);

// Replaces the whole conversation by one note with the summary and the task; the summary.
std::string checkpoint_delegated_context(session::Session& session, ActiveDelegation& delegation);

// "委派 · {agent name} · {first line of the task, 80 characters}", or "委派 · {agent name}".
std::string delegation_archive_title(const ActiveDelegation& delegation);

}  // namespace zelt::delegation
