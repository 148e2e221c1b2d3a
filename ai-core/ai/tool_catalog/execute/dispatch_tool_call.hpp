// The tool dispatcher: runs one call that has passed the confirmation gate. It checks the call
// again (tenant, organisation role, action, global deny, permission category and agent
// capability, so every road into it gets them), derives the dispatch name, keeps the task run's
// idempotency journal for side-effecting calls, and runs the body registered for the dispatch
// name on the dispatcher's road, else a custom tool, else the honest "no body" error. It never
// asks the user anything. Log target "ai.tool".
//
// Thread-safety: runs on the caller's thread (a session's driver thread or a read worker); turn
// grants and the set of already reported grant uses are the calling thread's.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools {

// The name may be a legacy, consolidated or canonical name; `arguments` is the call's argument
// object as the caller has it (never changed). The call is counted in tools_in_flight() from entry
// to return.
ToolCallResult dispatch_tool_call(std::string_view name, const nlohmann::json& arguments, const ToolContext& context);

}  // namespace zelt::tools
