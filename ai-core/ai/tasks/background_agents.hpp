// The session's registry of background agents (the delegations running for it and those that
// finished lately), behind one lock and shared with the threads that drive them, and the two
// bounded histories its updates keep: an entry's recent progress lines and the list of finished
// entries. The delegation code registers and updates entries from the session's thread and from
// the round threads (each round only its own key); the workflow sync only reads them.
//
// Every operation takes the lock for its own change only and takes no other lock meanwhile. An
// operation on a key without a live entry changes nothing (registering excepted). C++ mutexes
// are not poisoned by a failing holder, so there is no "poisoned" state to recover from.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/tasks/task_board.hpp"

namespace zelt::tasks {

namespace agent_phase {
struct Thinking {};
struct Tool {
  std::string name;
};
struct Confirm {
  std::uint64_t count = 0;
};
struct Done {
  std::string text;
};
struct Fail {
  std::string text;
};
}  // namespace agent_phase

// What a background agent is doing.
using BackgroundAgentPhase =
    std::variant<agent_phase::Thinking, agent_phase::Tool, agent_phase::Confirm, agent_phase::Done, agent_phase::Fail>;

// "thinking", "tool:{name}", "confirm:{n}", "done:{text}" or "fail:{text}".
std::string phase_text(const BackgroundAgentPhase& phase);

struct BackgroundAgentEntry {
  std::string key;  // the delegation key
  std::string agent_id;
  std::string agent_name;
  std::string task_summary;      // the task as the parent agent gave it
  std::string streaming_output;  // what the agent is doing right now
  BackgroundAgentPhase phase;
  std::uint64_t tool_rounds = 0;  // the round the entry last reported
  std::uint64_t tool_used = 0;    // tool calls made so far
  std::uint64_t tool_max = 0;     // the tool-call budget
  std::deque<std::string> recent_lines;  // oldest first, at most 10
};

struct FinishedBackgroundAgent {
  BackgroundAgentEntry entry;
  std::chrono::steady_clock::time_point finished_at;
};

// What stops one delegated agent: shared by the delegation's record, its request thread, the
// user's controls and the registry; any holder may set the flag, every holder may read it.
struct DelegationControlBlock {
  std::atomic<bool> stop{false};
};
using SharedControlBlock = std::shared_ptr<DelegationControlBlock>;

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct DelegationRegistry {
  mutable std::mutex mu;
  std::map<std::string, BackgroundAgentEntry, std::less<>> running;  // guarded by mu
  std::vector<FinishedBackgroundAgent> finished;                     // guarded by mu; oldest first
  // The control blocks of the running delegations, by key (guarded by mu).
  std::map<std::string, SharedControlBlock, std::less<>> handles;
  // The finish instants come from here; tests put their own clock in.
  MonotonicClock now = [] { return std::chrono::steady_clock::now(); };
};

// Appends `line`, dropping the oldest when the entry held 10 or more. The caller holds the
// registry's lock.
void push_background_line(BackgroundAgentEntry& entry, std::string_view line);

// Drops the entries that finished 30 or more whole seconds before `now`, appends `entry` finished
// at `now`, then keeps the newest 20. The caller holds the registry's lock.
void push_finished_background_agent(std::vector<FinishedBackgroundAgent>& finished, BackgroundAgentEntry entry,
                                    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// Opens the key's entry: Thinking, no activity, all counts 0, no lines. An entry already under
// the key goes to the finished list unchanged first.
void registry_add(DelegationRegistry& registry, std::string_view key, std::string_view agent_id,
                  std::string_view agent_name, std::string_view task);

// Stores the phase and the round; `line`, when given, joins the entry's recent lines.
void registry_set_status(DelegationRegistry& registry, std::string_view key, BackgroundAgentPhase phase,
                         std::uint64_t round, std::optional<std::string_view> line = std::nullopt);

// Replaces what the agent is doing right now.
void registry_set_activity(DelegationRegistry& registry, std::string_view key, std::string_view activity);

// Stores the calls made and the call budget.
void registry_set_tool_counts(DelegationRegistry& registry, std::string_view key, std::uint64_t used,
                              std::uint64_t budget);

// Moves the key's entry to the finished list (at the registry's clock) as Done with `result`
// or as Fail with `error`. A key without a live entry adds nothing.
void registry_complete(DelegationRegistry& registry, std::string_view key, std::string_view result);
void registry_fail(DelegationRegistry& registry, std::string_view key, std::string_view error);

// Keeps `block` under `key`, replacing an older one.
void registry_register_control(DelegationRegistry& registry, std::string_view key, SharedControlBlock block);
// Forgets the key's control block.
void release_delegation_handle(DelegationRegistry& registry, std::string_view key);
// The key's control block, when one is kept.
SharedControlBlock registry_control(const DelegationRegistry& registry, std::string_view key);

// The view of every live entry in key order, then of every finished one, oldest first: the
// phase in its text form. Changes nothing.
std::vector<BackgroundAgentStatus> read_background_agents(const DelegationRegistry& registry);

}  // namespace zelt::tasks
