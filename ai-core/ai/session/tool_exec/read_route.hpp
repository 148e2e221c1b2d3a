// The read route: the parallel-safe calls of a batch run side by side, one worker thread each
// ("tool-read-{i}"), or, while an IDE executor is registered, one after another on one worker
// ("tool-read-seq"). The driver thread waits in rounds of at most 250 ms: after the soft timeout
// it asks the user (or says so in a status line), after the hard timeout it gives the call up,
// and the user may stop the wait. A given-up worker keeps running detached; its late result is
// dropped. Log target "ai.tool".
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/session/tool_exec/tool_wait.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::session {

// One call of the route: the name as the model wrote it and its parsed arguments.
struct ReadCall {
  std::string name;
  nlohmann::json arguments;
};

struct ReadRouteResult {
  tools::ToolCallResult result;
  bool timed_out = false;
};

struct ReadRouteOutcome {
  // One per call, in call order.
  std::vector<ReadRouteResult> results;
  bool stopped_by_user = false;
};

// Runs `calls` (labels: one per call, "工具" where missing) through dispatch_tool_call_guarded
// under `bundle`. `parallel` is false exactly when an IDE executor is registered. Timeouts are
// taken as at least one second. Driver thread; never fails (every problem is the call's result).
ReadRouteOutcome run_read_tools_parallel(std::vector<ReadCall> calls, bool parallel, std::chrono::seconds hard_timeout,
                                         std::chrono::seconds soft_timeout, const std::vector<std::string>& labels,
                                         const ToolWaitHooks& hooks, ToolCallBundle bundle);

// The text every pending call gets when the user stops the wait.
std::string user_stop_text(std::string_view label);

}  // namespace zelt::session
