// Warnings about the size of a delegated task against its budget, appended to the reply of an
// accepted delegate call so the parent model can split the task or raise the budget before the
// sub-agent runs out; and the plain registration the task board's delegate action uses. Session
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/tool_catalog/execute/delegation_marker.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::delegation {

// The warning lines (joined by line breaks), or nothing when there is no warning: the estimated
// tool calls well over 1.5 times the call budget, and a long task given an explicit round budget
// below 8.
std::optional<std::string> delegation_budget_advisory(session::Session& session, std::string_view task,
                                                      const tools::DelegationLimits& budget);

// register_delegation of `agent_id` and `task` with no parent call, schema, work item or limits.
std::string register_plain_delegation(session::Session& session, std::string_view agent_id, std::string_view task);

}  // namespace zelt::delegation
