#include "ai/permission_policy/tool_access.hpp"

#include "ai/session/session.hpp"
#include "ai/tool_catalog/registry/turn_context.hpp"

namespace zelt::permission_policy {

permissions::DisclosureFacts session_disclosure_facts(const session::Session& session) {
  return permissions::disclosure_facts(session.config);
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
