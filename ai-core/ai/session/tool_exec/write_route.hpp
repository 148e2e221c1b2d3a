// The write route: every call of a batch that is not parallel-safe runs here, one at a time. Most
// run inline on the driver thread through execute_tool_call; the calls of the write-watchdog
// tools (custom_tool, database, mcp_call, email) run on a worker thread while the driver waits
// with a watchdog. Every give-up says the outcome is unknown and must be checked, not retried.
// Also the soft write watchdog, which only tells the user that an inline call is still running.
// Log target "ai.tool".
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/chat/app_action.hpp"
#include "ai/session/tool_exec/tool_wait.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::session {

struct WriteRouteOutcome {
  tools::ToolCallResult result;
  // Empty when the call ran on a worker that failed or was given up.
  std::vector<chat::AppAction> ide_actions;
};

// The thread name of a threaded write call: "write-" and the first 24 characters of the tool
// name, cut to the Linux limit by base::name_this_thread.
std::string write_thread_name(std::string_view tool_name);

// Runs one call (inline, or threaded for the write-watchdog tools) under `bundle`. Timeouts are
// taken as at least one second. Driver thread; never fails.
WriteRouteOutcome route_write_call(std::string_view tool_name, const nlohmann::json& arguments,
                                   std::chrono::seconds hard_timeout, std::chrono::seconds soft_timeout,
                                   const ToolWaitHooks& hooks, const ToolCallBundle& bundle);

// Starts the detached "tool-write-soft" thread: unless `done` is set first, after `soft_timeout`
// (measured on the steady clock) it sends one status line through `status`. Gives the done flag,
// which the caller sets when the call has returned.
std::shared_ptr<std::atomic<bool>> start_soft_write_watchdog(std::function<void(std::string)> status,
                                                             std::string tool_name, std::chrono::seconds soft_timeout);

}  // namespace zelt::session
