// Tool disclosure and the tool access report for a session: the facts the permission library's
// tests weigh (permissions/tool_disclosure.hpp), taken from the session's configuration (its tool
// tier, its permission set, the capability records of its agents) and the calling thread's turn
// (read-only or not). Run on the turn's thread, where its turn grants are installed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/permissions/tool_disclosure.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::permission_policy {

// The session's facts; refers into `session`, which must outlive the result.
permissions::DisclosureFacts session_disclosure_facts(const session::Session& session);

// Whether the tool is disclosed to `agent_id` in the session.
bool is_tool_disclosed(const session::Session& session, std::string_view agent_id, std::string_view tool);

// The tool access report of the session for `agent_id` (permissions::explain_tool_access()).
std::string explain_tool_access(const session::Session& session, std::string_view agent_id,
                                std::optional<std::string_view> query, std::optional<std::string_view> tier,
                                bool include_hidden);

}  // namespace zelt::permission_policy
