// The trims of the tool definitions offered to a model: by the permission set's Deny overrides,
// by an agent's limits, to a delegated task's allowed tools, and for a read-only turn (in
// tool_request_defs.hpp). A definition's name is its "/function/name"; names are compared in
// their consolidated form. Every filter keeps the order of what it keeps. Run on the thread
// that builds the request: the turn grants read are that thread's (turn_grants.hpp); no locks.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/config/agent_capability.hpp"
#include "ai/config/permission_settings.hpp"
#include "ai/tool_catalog/registry/tool_def_lists.hpp"

namespace zelt::tools {

// True when an override of `permissions` has mode Deny and names `tool` (both consolidated).
bool tool_override_is_deny(const config::PermissionSet& permissions, std::string_view tool);

// The consolidated names of the Deny overrides of `permissions`, in their order.
std::vector<std::string> denied_tool_names(const config::PermissionSet& permissions);

// Removes the definitions whose consolidated name is in `denied`; definitions without a string
// name stay.
void drop_tools_denied_by_overrides(nlohmann::json& list, std::span<const std::string> denied);

// Whether the agent may be offered the definition: one without a string name is; a tool of the
// thread's turn grants (switch not set) is; otherwise `max_tier` bounds the tier (a custom tool
// counts as Standard, so Core refuses it; unknown tools pass), a present `tools_allow` must name
// it (an empty one names nothing) and `tools_deny` must not.
bool tool_allowed_for_agent(const nlohmann::json& definition, const config::AgentCapability& limits);

// Keeps only the definitions tool_allowed_for_agent() allows.
void drop_tools_beyond_agent_limits(nlohmann::json& list, const config::AgentCapability& limits);

// True for the tools every agent keeps, by the name (after the legacy renames) or its
// consolidated form: search, ask_user, agent_org,
// read_file, request_access, list_directory, memory_note, memory_status, memory_search,
// update_workflow, read_files_batch, read_open_document, read_current_document.
bool is_always_kept_tool(std::string_view tool);

// Keeps the definitions whose name is in `allowed` (consolidated on both sides) or is always
// kept; a definition without a string name is removed.
void keep_delegation_tools(nlohmann::json& list, std::span<const std::string> allowed);

}  // namespace zelt::tools
