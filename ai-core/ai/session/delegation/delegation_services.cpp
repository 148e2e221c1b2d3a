#include "ai/session/delegation/delegation_services.hpp"

#include <sys/statvfs.h>

#include <nlohmann/json.hpp>

#include "ai/config/folder_authorisation.hpp"
#include "ai/mcp/pool/mcp_pool.hpp"
#include "ai/session/delegation/explicit_request.hpp"
#include "ai/session/delegation/round/subagent_request.hpp"
#include "ai/session/session.hpp"
#include "ai/worktree/isolated_worktree.hpp"

namespace zelt::delegation {

bool DelegationServices::detect_explicit_delegation_request(std::string_view message,
                                                            std::span<const std::string> known_agents) {
  return is_explicit_delegation_request(message, known_agents);
}

std::string DelegationServices::mcp_toolset_section(session::Session& session) {
  return mcp::shared_mcp_toolset_note(session.config.task.mcp, config::resolve_workspace_root(session.config));
}

std::optional<std::uint64_t> DelegationServices::available_disk_bytes(const std::filesystem::path& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

std::optional<std::string> DelegationServices::plan_step_problem(session::Session& session, const tasks::PlanStep& step,
                                                                 std::span<const tasks::BoundDelegation> running) {
  if (!session.execution_plan) return std::nullopt;
  const auto& steps = session.execution_plan->steps;
  if (auto problem = tasks::check_step_dependencies_done(steps, step)) return problem;
  return tasks::check_step_paths_against_delegations(steps, step, {running.begin(), running.end()});
}

std::string DelegationServices::delegated_tool_definitions(session::Session& session, std::string_view agent_id,
                                                           const std::optional<std::vector<std::string>>& role_tools) {
  const auto tools = offered_subagent_tools(session.config, agent_id, role_tools);
  return tools ? tools->dump() : std::string("[]");
}

std::optional<std::filesystem::path> DelegationServices::create_isolated_worktree(
    const std::filesystem::path& project_root, std::string_view name) {
  auto made = worktree::create_isolated_worktree(project_root, name);
  if (!made) return std::nullopt;
  return std::move(*made);
}

DelegationServices& delegation_services(session::Session& session) {
  static DelegationServices builtin;
  return session.delegation_services ? *session.delegation_services : builtin;
}

}  // namespace zelt::delegation
