// The tool approval of a task run that no person watches: its run policy decides per call
// whether the call runs at once, waits for a person, or (being high-risk) goes to the approval
// queue. The unattended runner asks for every call; a session under a task run policy asks from
// its confirmation check, where anything but AutoApprove means waiting for the user. Pure
// function of its inputs, the catalogue and the MCP registry; any thread.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/tasks/task_run_policy.hpp"

namespace zelt::permissions {

enum class TaskToolDecision { AutoApprove = 0, Ask = 1, QueueHighRisk = 2 };

// Category display names ("Read", "Write", "AppControl", "Shell", "WebSearch") and MCP keys
// "mcp:SERVER/TOOL" that the configured mode approves by itself.
using TrustedToolNames = std::set<std::string, std::less<>>;

// The decision for a call of `tool` with `arguments` under `policy`: the deny list first (Ask),
// then `allow_all_tools` and the allow list (names compared in their consolidated form), then
// read-only calls, high-risk calls and the mode.
TaskToolDecision task_tool_approval(const tasks::TaskRunPolicy& policy, std::string_view tool,
                                    const TrustedToolNames& trusted, const nlohmann::json& arguments);

// "mcp:SERVER/TOOL" of an `mcp_call`'s trimmed `server` and `tool` when both are non-empty
// texts; nothing otherwise.
std::optional<std::string> mcp_trust_key(const nlohmann::json& arguments);

}  // namespace zelt::permissions
