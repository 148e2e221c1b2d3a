#include "ai/permission_policy/tool_access.hpp"

#include "ai/session/session.hpp"
#include "ai/tool_catalog/registry/turn_context.hpp"

namespace zelt::permission_policy {

permissions::DisclosureFacts session_disclosure_facts(const session::Session& session) {
  const auto& turn = tools::current_turn_context();
  return permissions::DisclosureFacts{.tier = session.config.max_tier,
                                      .permissions = session.config.permissions,
                                      .agent_limits = session.config.task.agent_capabilities,
                                      .read_only_turn = turn && turn->read_only};
}

bool is_tool_disclosed(const session::Session& session, std::string_view agent_id, std::string_view tool) {
  return permissions::is_tool_disclosed(session_disclosure_facts(session), agent_id, tool);
}

std::string explain_tool_access(const session::Session& session, std::string_view agent_id,
                                std::optional<std::string_view> query, std::optional<std::string_view> tier,
                                bool include_hidden) {
  return permissions::explain_tool_access(session_disclosure_facts(session), agent_id, query, tier, include_hidden);
}

}  // namespace zelt::permission_policy
