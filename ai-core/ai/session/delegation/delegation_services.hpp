// What delegation needs of the parts of the system around it: recognising a free sentence that
// asks for delegation, the organisation, isolated worktrees, the MCP section of a brief, the size
// estimate of a task and the free space of a disk. Where this build lacks the part, the built-in
// answer takes its empty path (nothing there, no section). A session without services of its own
// uses the built-in (`delegation_services`). Session thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ingress/planning_heuristics.hpp"
#include "ai/session/delegation/targets.hpp"
#include "ai/tasks/execution_plan.hpp"
#include "ai/tasks/plan_step.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::delegation {

class DelegationServices {
 public:
  virtual ~DelegationServices() = default;
  // True when `message` plainly asks to hand the work to a sub-agent, a team or one of
  // `known_agents` (lower-case, sorted). Built in: the phrase rules of explicit_request.hpp.
  virtual bool detect_explicit_delegation_request(std::string_view message, std::span<const std::string> known_agents);
  // The organisations of a project. Built in: builtin_organisation_reader (none loaded).
  virtual const OrganisationReader& organisation_reader() { return builtin_organisation_reader(); }
  // The MCP toolset section a sub-agent's prompt inherits for the session's MCP settings and
  // project (nothing when MCP is off or lists no server). Built in: the note of the connections the
  // sub-agent shares with its parent (mcp::shared_mcp_toolset_note) for the session's workspace.
  virtual std::string mcp_toolset_section(session::Session& session);
  // The bytes available to this user on the volume that holds `path`; nothing when the query
  // fails. Built in: the operating system's answer (statvfs).
  virtual std::optional<std::uint64_t> available_disk_bytes(const std::filesystem::path& path);
  // The problem that keeps plan step `step` of the session's plan from running now (an
  // unfinished dependency, paths overlapping those of `running`, the active and paused
  // delegations bound to work items), as the sentence for the model; nothing when it may run.
  // Built in: the plan's dependency check, then its overlap check (execution_plan.hpp).
  virtual std::optional<std::string> plan_step_problem(session::Session& session, const tasks::PlanStep& step,
                                                       std::span<const tasks::BoundDelegation> running);
  // Creates (or reuses) the isolated worktree of key `name` (a checked path component) of
  // `project_root`; nothing when it cannot (the creation logs why). Built in: the git worktree
  // under `.zelt-agent/worktrees` (worktree::create_isolated_worktree).
  virtual std::optional<std::filesystem::path> create_isolated_worktree(const std::filesystem::path& project_root,
                                                                        std::string_view name);
  // The tool definitions offered to `agent_id` (limited to `role_tools` when given) as compact
  // JSON text. Built in: the list a round's request offers the sub-agent under the session's
  // settings (offered_subagent_tools), "[]" when it cannot be built.
  virtual std::string delegated_tool_definitions(session::Session& session, std::string_view agent_id,
                                                 const std::optional<std::vector<std::string>>& role_tools);
  // The rough size of a task in tool calls: point, interval, confidence and context-size words.
  using SizeEstimate = ingress::ToolCallEstimate;
  // Nothing: no size line and no advisory. Built in: the planning heuristics' word-based estimate
  // (ingress/planning_heuristics.hpp).
  virtual std::optional<SizeEstimate> estimate_tool_calls(std::string_view task) {
    return ingress::estimate_tool_calls(task);
  }
};

// The session's delegation services, or the built-in ones when it has none.
DelegationServices& delegation_services(session::Session& session);

}  // namespace zelt::delegation
