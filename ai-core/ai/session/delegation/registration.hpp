// The checks of registering a delegate call that stand on their own: the denial markers a refusal
// answers with, the limit of delegations running at once and what low disk space does to an
// isolated workspace. (The task fingerprint is normalize_task_text, the map key delegation_key and
// the workspace choice parse_worktree_mode, beside the records they serve.) Pure unless said otherwise; session thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai/tool_catalog/execute/delegation_marker.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::delegation {

// The refusal for `reason`: "__DELEGATION_DENIED__:" (session::kDelegationDenied) and the reason
// word, with ":" and `details` when they are given.
std::string denial_marker(std::string_view reason, std::optional<std::string_view> details = std::nullopt);

// How many delegations may be active at once: `max_spawn_depth`, or for a task of a workflow
// the larger of that and `workflow_max_parallel` held to 1 to 8.
std::uint64_t spawn_limit(std::uint64_t max_spawn_depth, bool workflow_task, std::uint64_t workflow_max_parallel);

// What the free disk space does to a delegation: under 2 GiB an isolated workspace is skipped,
// under 5 GiB the task gets a note. Both warnings go to the log under `ai.delegation.disk`.
struct DiskVerdict {
  bool isolated = false;
  std::optional<std::string> note;  // appended to the composed task
};
// `available` is the query's answer (nothing when it failed: nothing changes).
DiskVerdict apply_disk_space(std::string_view agent_id, bool isolated, std::optional<std::uint64_t> available);

// Registers the delegate call `request` (from the parent's tool call `parent_call_id`, absent
// for registrations of no tool call): the checks in their order, each refusal a denial marker
// with nothing of a later step done; else the delegation enters the active-delegation table, the
// running members, the registry and the task board, and the answer is the agent's display name.
// The authorisation request of an unset consent and the log lines of the steps run stay.
std::string register_delegation(session::Session& session, const tools::DelegationRequest& request,
                                std::optional<std::string_view> parent_call_id);

}  // namespace zelt::delegation
