// The Connect page's background health check: one `agent_health` call on a thread of its own whose
// boolean answer crosses back over a one-shot channel that the GUI thread polls without waiting.
// At most one check is outstanding, and a new one starts at the earliest 3 s after the last one
// started. The clock is the caller's (the program's steady clock; a test's own), so the spacing is
// checked without waiting. GUI thread only, apart from the worker itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "agent/panel/api/agent_client.hpp"
#include "base/channel.hpp"

namespace zelt::panel {

inline constexpr std::chrono::seconds kHealthCheckSpacing{3};

// The last answer: 0 offline, 1 online, 2 not yet known.
enum class AgentOnline : std::uint8_t { Offline = 0, Online = 1, Unknown = 2 };

struct HealthProbe {
  AgentOnline online = AgentOnline::Unknown;
  std::optional<std::chrono::steady_clock::time_point> last_check;
  // Present while a check runs or its answer has not been taken.
  std::shared_ptr<base::Channel<bool>> reply;

  // Back to the start state (after the connection settings changed): unknown, no check remembered.
  // A check still running ends unheard.
  void reset() { *this = HealthProbe{}; }
};

// Calls `agent_health` with its own copy of the client, sends the answer and ends.
void health_check_worker(AgentClient client, std::shared_ptr<base::Channel<bool>> reply);

// One frame of the Connect page: starts a check when none is outstanding and the last one started
// at least 3 s before `now`, then takes an answer that has arrived. When no thread can be started
// the check is skipped and tried again 3 s later.
void tick_health_probe(HealthProbe& probe, const AgentClient& client, std::chrono::steady_clock::time_point now);

}  // namespace zelt::panel
