// The tool definitions that model requests carry: the provider form of one definition (the
// function-tool object of OpenAI-compatible chat interfaces, which other provider clients
// reshape), the full list (catalogue then custom tools, cached per language), the list selected
// by tier and grants, and the trims by permission overrides and by an agent's capabilities.
//
// Every function may be called from any thread and none fails. Locks: the custom tool registry's
// lock is taken before a cache lock, never after; callers always get their own copy.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/config/agent_capability.hpp"
#include "ai/tool_catalog/registry/custom_tool.hpp"
#include "ai/tool_catalog/registry/tool_def.hpp"

namespace zelt::config {
struct AiConfig;
}

namespace zelt::tools {

// {"type": "function", "function": {"name", "description", "parameters"}}, with the description
// and the parameter descriptions in English when `english` is set (where an English text exists).
nlohmann::json tool_def_to_openai_json(const ToolDef& entry, bool english);

// The definitions of `entries`, in their order.
nlohmann::json tool_defs_to_openai_json(std::span<const ToolDef> entries, bool english);

// The provider form of a custom tool: its stored name, description and parameters, untranslated.
nlohmann::json custom_tool_to_openai_json(const CustomTool& tool);

// The string at "/function/name" of a definition; none when there is no such string.
std::optional<std::string_view> tool_definition_name(const nlohmann::json& definition);

// Appends the provider form of every custom tool on offer, in registration order: none while the
// registry is broken, no tool bearing a catalogue tool's name, and a plugin's tool only when
// tenant_tool_listed() accepts its plugin id. Takes the registry's read lock.
void append_offered_custom_tools(nlohmann::json& list);

// The definitions of the catalogue entries that is_tool_def_selected() keeps, in catalogue order.
nlohmann::json selected_tool_defs_json(ToolTier max_tier, std::span<const std::string> granted, bool english);

// The full list: the 69 catalogue definitions, then the custom tools on offer (a plugin's tool
// only where the thread's tenant enables its plugin; none while the registry is broken). Served
// from the language's cache slot unless a tenant-specific tool set applies; a list is never
// stored when the custom tools changed while it was being built. The caller owns the result.
//
// Custom tools that bear a catalogue tool's name are left out: providers refuse two functions of
// one name, and the lookup by name would only ever find the catalogue's entry.
nlohmann::json cached_tool_defs(bool english);

// True when a tenant-specific tool set applies to the calling thread (a tenant other than
// "default", or a tenant whose record enables only some plugins): its lists are never cached.
bool tenant_scoped_tool_set();

// Removes from `list` (when it is an array) the definitions whose "/function/name" the
// configuration's `Deny` overrides name (compared by canonical name), then, with a capability
// record, those that agent_capability_allows_tool() refuses. Elements without a string name stay.
// Each trim that removed something writes an INFO line under "ai.tools".
void filter_tool_defs_for_agent(nlohmann::json& list, const std::optional<config::AgentCapability>& capability,
                                const config::AiConfig& config);

// True when the configuration holds no capability record for `agent_id` (exact match), else
// agent_capability_allows_tool() for its record.
bool agent_allows_tool(std::string_view tool_name, std::string_view agent_id, const config::AiConfig& config);

// Empties both slots of the full-list cache and the per-request cache. The custom tool registry
// calls it under its write lock after every change.
void invalidate_tool_def_cache();

// The number of invalidations so far. A builder reads it before it reads the custom tools and
// stores its list only when it is unchanged, so a list built from replaced tools is never kept.
std::uint64_t tool_def_cache_generation();

// Whether an entry of the given name is a catalogue tool (so a custom tool of that name is not
// offered).
bool is_builtin_tool_name(std::string_view name);

}  // namespace zelt::tools
