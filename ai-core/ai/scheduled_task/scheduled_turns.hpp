// The drive loop of one attempt of a scheduled run: turn after turn of the task's session, the
// pending tool calls settled by the run policy after each, continuation messages while the final
// reply does not deliver, and the verdict. Runs on the attempt thread, which owns the session.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/ai_task.hpp"
#include "base/cancel_flag.hpp"

namespace zelt::session {
struct Session;
struct TurnRequest;
}  // namespace zelt::session

namespace zelt::scheduled_task {

inline constexpr std::size_t kMaxTurnPasses = 48;
inline constexpr std::size_t kMaxContinuations = 24;
// Handed to the turn loop as its own continuation cap.
inline constexpr std::size_t kInnerContinuationCap = 10;

// Puts `policy` and `prompt` into the session and rebuilds its trusted tool categories from the
// automatic trust and the policy's mode; every mode but `none` also lifts the wait for a plan's
// approval.
void apply_task_run_policy(session::Session& session, const tasks::TaskRunPolicy& policy, std::string_view prompt);

// Drives `session` (its first message already handed to it) until it delivers: the delivered
// text, or the failure text. `request` carries the run's settings and project instructions;
// `stop` ends the loop before the next turn or call. Fills the two lists.
std::expected<std::string, std::string> run_scheduled_task(session::Session& session,
                                                           const session::TurnRequest& request,
                                                           const tasks::AiTask& task, std::string_view prompt,
                                                           const base::CancelFlag& stop,
                                                           std::vector<std::string>& tools_used,
                                                           std::vector<std::string>& tools_rejected);

}  // namespace zelt::scheduled_task
