#include "ai/session/team_delegation_rule.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "ai/agents/agent_resolution.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "base/text_case.hpp"

namespace zelt::session {
namespace {

constexpr std::array<std::string_view, 11> kDeclinePhrases{
    "亲自",          "不要委派",       "别委派",          "自己执行",       "独立执行",     "你来做",
    "你自己来",      "do it yourself", "don't delegate", "dont delegate", "no delegation"};

}  // namespace

bool message_declines_delegation(std::string_view message) {
  const std::string lowered = base::unicode_lower(message);
  return std::any_of(kDeclinePhrases.begin(), kDeclinePhrases.end(),
                     [&](std::string_view phrase) { return lowered.find(phrase) != std::string::npos; });
}

std::optional<agent_org::OrgDefinition> team_delegation_required(Session& session) {
  // A blank binding would let the lookup pick whichever organisation the project has first, so
  // only a named team counts as bound.
  if (!session.org_id || !session.team_id || session.org_id->empty() || *session.org_id != *session.team_id)
    return std::nullopt;
  if (session.scheduled_context) return std::nullopt;
  if (!delegation::delegation_allowed_for_root(session.delegation_auth, session.config.project_root))
    return std::nullopt;
  if (session.current_user_text && message_declines_delegation(*session.current_user_text)) return std::nullopt;
  if (!session.config.project_root) return std::nullopt;

  auto resolved = services_of(session).resolve_current_org(session, *session.config.project_root, *session.org_id);
  if (!resolved) return std::nullopt;
  agent_org::OrgDefinition& org = resolved->definition;
  if (org.roles.size() < 2) return std::nullopt;
  const auto coordinator = std::find_if(org.roles.begin(), org.roles.end(),
                                        [&](const agent_org::OrgRole& role) { return role.id == org.coordinator; });
  if (coordinator == org.roles.end()) return std::nullopt;
  const auto profile = agents::resolve_agent_profile_or_custom(coordinator->agent, session.config.custom_agents,
                                                               session.config.prompt_language);
  if ((profile ? profile->id : coordinator->agent) != session.agent_id) return std::nullopt;
  return std::move(org);
}

}  // namespace zelt::session
