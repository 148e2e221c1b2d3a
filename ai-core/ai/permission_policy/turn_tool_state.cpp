#include "ai/permission_policy/turn_tool_state.hpp"

#include "ai/session/session_grants.hpp"
#include "ai/session/session.hpp"

#include "ai/permissions/tool_grants.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_skills.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"

namespace zelt::permission_policy {

namespace {

// The grant a skill's tool name stands for; none for the older name of one action of a merged
// tool (git_log of git), whose grant would open every other action of that tool too.
std::optional<std::string> skill_grant_tool(std::string_view tool) {
  const std::string_view name = tools::normalize_legacy_tool_name(tool);
  for (const auto& alias : tools::tool_aliases())
    if (alias.legacy_name == name && alias.action != tools::kBatchAction) return std::nullopt;
  return std::string(tools::canonical_tool_name(name));
}

}  // namespace

SessionOpenedTools session_opened_tools(const session::Session& session) {
  const auto& grants = session.tool_grants;
  return SessionOpenedTools{{grants.turn.begin(), grants.turn.end()},
                            {grants.session.begin(), grants.session.end()},
                            session::session_grants_current(session)};
}

std::optional<tasks::TaskRunPolicy> session_task_run_policy(const session::Session& session) {
  return session.task_run_policy;
}

tools::TurnToolGrants begin_turn_tool_state(const session::Session& session) {
  tools::clear_grant_notices();
  tools::TurnToolGrants list;
  if (session.remote_session || session_task_run_policy(session)) return tools::install_turn_tool_grants(list);

  for (const auto& listing : permissions::list_tool_grants()) {
    if (listing.status != permissions::ToolGrantStatus::Active) continue;
    tools::merge_turn_tool_grant(list, {listing.grant.tool, listing.skip_allowed, tools::GrantScope::Always});
  }
  const auto opened = session_opened_tools(session);
  for (const auto& tool : opened.turn)
    tools::merge_turn_tool_grant(list, {std::string(tools::canonical_tool_name(tool)), false, tools::GrantScope::Turn});
  if (opened.session_root_current)
    for (const auto& tool : opened.session)
      tools::merge_turn_tool_grant(list,
                                   {std::string(tools::canonical_tool_name(tool)), false, tools::GrantScope::Session});
  // The active skills' own tools skip only the question; every other check still applies.
  for (const auto& tool : session::session_skill_turn_tools(session))
    if (auto granted = skill_grant_tool(tool)) tools::merge_turn_tool_grant(list, {*granted, true, tools::GrantScope::Turn});
  return tools::install_turn_tool_grants(list);
}

}  // namespace zelt::permission_policy
