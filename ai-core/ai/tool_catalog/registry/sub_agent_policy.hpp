// The checks that narrow the tools for agents other than the user's own conversation: which tools
// a delegated sub-agent is withheld, the sub-agent's tool list, whether an agent's capability
// record admits a tool, which tools may run inside `batch_tools`, and the work-item brief block
// placed ahead of a delegated task. Run on the session's or sub-agent's thread; no failures
// except where stated.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/config/agent_capability.hpp"
#include "ai/config/delegation_settings.hpp"
#include "ai/tool_catalog/registry/sub_agent_scope.hpp"

namespace zelt::config {
struct AiConfig;
}

namespace zelt::tools {

// True when `tool_name` is withheld from delegated sub-agents: not re-admitted by
// `extra_allowed_tools`, and named by `denied_tools`, or `mcp_call` without
// `inherit_mcp_toolsets`, or on the built-in deny list. Every name is compared canonically.
bool sub_agent_tool_policy(std::string_view tool_name, const config::DelegationSettings& settings);

// True for the tools a delegated role always keeps, whatever its own tool list says (used by the
// sub-agent round when it cuts a delegated agent's tools to its role's list: a tool stays when the
// role's list names it or when this is true). The name counts as given and in its canonical form,
// so legacy aliases of listed tools count too (`memory_admin`, into which `memory_status` is
// consolidated, does not): search, ask_user, agent_org, read_file, request_access, list_directory,
// memory_note, memory_status, memory_search, update_workflow, read_files_batch,
// read_open_document and read_current_document. Pure; any thread.
bool role_always_allowed_tool(std::string_view tool_name);

// The per-request list (configured tier and language), built inside a sub-agent scope, less the
// tools the policy withholds under `task.delegation`; the list builder's error unchanged.
std::expected<nlohmann::json, std::string> sub_agent_tool_defs(const config::AiConfig& config);

// True when the agent may use the tool: a grant of the current turn admits outright (outside a
// sub-agent scope); else the record's `max_tier` bounds the tier (custom tools count as
// Standard, unknown names pass), a present `tools_allow` must name it and `tools_deny` must not.
bool agent_capability_allows_tool(std::string_view tool_name, const config::AgentCapability& capability);

// True when the tool may run inside `batch_tools`: a catalogue tool of kind Read or WebSearch
// without default confirmation that the sub-agent policy does not withhold by default.
bool is_batchable_tool(std::string_view tool_name);

// How many characters of a brief the delegated task receives.
inline constexpr std::size_t kWorkItemBriefCharLimit = 8000;

// The brief block of a work item (its first 8000 characters between a heading and the task's
// heading), nothing for a blank brief (logged as a warning), or the error message that refuses
// the delegation (unbound organisation or project root, an unreadable brief).
std::expected<std::optional<std::string>, std::string> work_item_brief_context(
    const std::optional<std::filesystem::path>& project_root, const std::optional<std::string>& org_id,
    std::string_view work_item_id);

}  // namespace zelt::tools
