// The session's registry of background agents (the delegations running for it and those that
// finished lately), behind one lock and shared with the threads that drive them, and the two
// bounded histories its updates keep: an entry's recent progress lines and the list of finished
// entries. The delegation code registers and updates entries; the workflow sync only reads them.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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
  std::string task_summary;
  std::string streaming_output;
  BackgroundAgentPhase phase;
  std::uint64_t tool_rounds = 0;
  std::uint64_t tool_used = 0;
  std::uint64_t tool_max = 0;
  std::deque<std::string> recent_lines;  // oldest first, at most 10
};

struct FinishedBackgroundAgent {
  BackgroundAgentEntry entry;
  std::chrono::steady_clock::time_point finished_at;
};

struct DelegationRegistry {
  mutable std::mutex mu;
  std::map<std::string, BackgroundAgentEntry, std::less<>> running;  // guarded by mu
  std::vector<FinishedBackgroundAgent> finished;                     // guarded by mu; oldest first
};

// Appends `line`, dropping the oldest when the entry held 10 or more. The caller holds the
// registry's lock.
void push_background_line(BackgroundAgentEntry& entry, std::string_view line);

// Drops the entries that finished 30 or more whole seconds before `now`, appends `entry` finished
// at `now`, then keeps the newest 20. The caller holds the registry's lock.
void push_finished_background_agent(std::vector<FinishedBackgroundAgent>& finished, BackgroundAgentEntry entry,
                                    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

}  // namespace zelt::tasks
