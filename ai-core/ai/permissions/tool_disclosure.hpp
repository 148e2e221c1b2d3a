// Whether a tool is disclosed to an agent (offered without a request for access) and the report
// that lists every tool with the reason for its visibility. Both take the facts they weigh
// rather than the session, so the tool lists, the dispatcher and the session's request handling
// all reach them: the session's tool tier, its permission set's overrides, the tool limits of
// the agents it knows and whether the turn is read-only. The thread's turn grants
// (tools/registry/turn_grants.hpp) are read where the turn runs. Any thread; no failure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/config/agent_task_settings.hpp"
#include "ai/config/permission_settings.hpp"
#include "ai/config/tool_tier.hpp"
#include "ai/permissions/tool_grants.hpp"

namespace zelt::config {
struct AiConfig;
}

namespace zelt::permissions {

// What the disclosure weighs; the referenced values outlive the call.
struct DisclosureFacts {
  config::ToolTier tier = config::ToolTier::Standard;
  const config::PermissionSet& permissions;
  // The tool limits of the agents the session knows, by agent id.
  const config::AgentCapabilityMap& agent_limits;
  bool read_only_turn = false;
};

// The facts of a session with `config` on the calling thread: its tier, permission set and agent
// limits, and the read-only flag of the thread's turn (tools/registry/turn_context.hpp).
DisclosureFacts disclosure_facts(const config::AiConfig& config);

// In order: a global deny hides; an unknown tool is hidden; the session's tier must reach the
// tool's (custom tools count as Standard); the agent's limits hide unless the tool is open for
// the turn; a read-only turn hides the 13 tools that change state.
bool is_tool_disclosed(const DisclosureFacts& facts, std::string_view agent_id, std::string_view tool);

// The most lines of the report.
inline constexpr std::size_t kToolAccessReportLines = 80;

// "tools: {matched} matched", with " (showing first 80; narrow with query/tier)" when more lines
// were produced, a line feed and one line per listed tool:
// "- name | tier | class | risk | confirm | disclosed=yes|no | hidden_by=… | grant=… | description".
// `query` matches the lower-cased name or description; `tier` is "core", "standard"/"std" or
// "extended"/"ext" (anything else filters nothing). Hidden tools are listed only with
// `include_hidden`. Reads the stored grants once through `grant_facts`.
std::string explain_tool_access(const DisclosureFacts& facts, std::string_view agent_id,
                                std::optional<std::string_view> query, std::optional<std::string_view> tier,
                                bool include_hidden, const GrantFacts& grant_facts = standard_grant_facts());

}  // namespace zelt::permissions
