// The calling thread's current turn: which agent the turn runs for, whether it may only read,
// the tool names granted beyond the tier, and the flag that cancels it. The session installs its
// turn context on every thread that works for the turn (the turn thread, tool threads) and the
// tool lists and checks read it there. Each thread has its own slot, empty when the thread starts.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/cancel_flag.hpp"

namespace zelt::tools {

struct TurnContext {
  // The agent the turn runs for; none for the user's own conversation without a chosen agent.
  std::optional<std::string> agent_id;
  // A read-only turn offers only read-only tools.
  bool read_only = false;
  // Tool names granted beyond the configured tier for this turn.
  std::vector<std::string> extra_tool_names;
  // Set to stop the turn's work.
  base::CancelFlag cancel;
};

// Shared by the threads of one turn; never changed once installed (install a new one instead).
using TurnContextHandle = std::shared_ptr<const TurnContext>;

// Installs `context` (may be empty) as the calling thread's turn context; returns the previous one.
TurnContextHandle enter_turn_context(TurnContextHandle context);

// Puts back the value that enter_turn_context() returned.
void restore_turn_context(TurnContextHandle previous);

// The calling thread's turn context; empty outside any turn.
const TurnContextHandle& current_turn_context();

// Whether the calling thread's turn is cancelled; false outside any turn.
bool current_turn_cancelled();

// Installs a turn context for the guard's lifetime and restores the previous one on every way out.
class ScopedTurnContext {
 public:
  explicit ScopedTurnContext(TurnContextHandle context) : previous_(enter_turn_context(std::move(context))) {}
  ~ScopedTurnContext() { restore_turn_context(std::move(previous_)); }
  ScopedTurnContext(const ScopedTurnContext&) = delete;
  ScopedTurnContext& operator=(const ScopedTurnContext&) = delete;

 private:
  TurnContextHandle previous_;
};

}  // namespace zelt::tools
