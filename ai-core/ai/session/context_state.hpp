// What a session keeps for telling the model what is true right now: the runtime-context cache,
// the inputs of its sections that other parts of the session fill (tool-result log, team member
// results, the plan-first triggers, the plan's last change), the turn intent with its
// classification cache, and the tool-failure reflexion record. Plain values on the session's
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ai/session/reflexion_record.hpp"
#include "ai/session/turn_intent.hpp"
#include "base/time.hpp"

namespace zelt::session {

// The result a team member reported for a delegated piece of work.
struct TeamMemberResult {
  std::string member;
  std::string text;
  bool operator==(const TeamMemberResult&) const = default;
};

// At most this many tool results are remembered for the runtime-context key.
inline constexpr std::size_t kRecentToolResultLimit = 200;

struct ContextState {
  // The runtime-context cache: the SHA-256 key and the block of the last rebuild.
  std::optional<std::string> cache_key;
  std::string cache_block;
  // Replaces the formatted current-time section when set (tests, replays).
  std::optional<std::string> fixed_time_text;
  // The wall clock of the sections; the system's when empty.
  base::WallClock clock;
  // The estimate of what the runtime context added to the last request (after minus before).
  std::uint64_t runtime_context_tokens = 0;
  // The largest fixed-prompt estimate of this session's requests (context_budget.hpp).
  std::optional<std::uint32_t> fixed_prompt_tokens;

  // The recent tool results (texts, oldest first).
  std::vector<std::string> recent_tool_results;
  // Results the team's members reported, oldest first.
  std::vector<TeamMemberResult> team_member_results;
  // The two plan-first triggers the inbound pipeline sets for a message.
  bool plan_first_requested = false;
  bool plan_first_complex_task = false;
  // When the plan last changed (Unix seconds); the plan's creation time when unset.
  std::optional<std::int64_t> plan_updated_at;

  // The intent of the current message and the classification cache.
  std::optional<ingress::UserIntent> turn_intent;
  IntentCache intent_cache;

  FailureReflectionState reflexion;

  base::WallTime now() const { return clock ? clock() : std::chrono::system_clock::now(); }
};

}  // namespace zelt::session
