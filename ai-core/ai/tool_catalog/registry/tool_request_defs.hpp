// The tool list of one model request: the catalogue entries up to the configured tier plus the
// tools granted beyond it for the turn, then the custom tools on offer; and the turn's trims of
// such a list (permission overrides, the agent's capabilities, a read-only turn). Lists are kept
// in a small per-request cache (at most 8 entries, copies handed out) that tenant-specific tool
// sets never use and that every change of the custom tools empties.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/registry/tool_def.hpp"

namespace zelt::config {
struct AiConfig;
}

namespace zelt::tools {

inline constexpr std::size_t kRequestToolDefsCacheCapacity = 8;

// The definitions for one request, in the provider form, or an error of the list builder. The
// names granted beyond the tier are the turn context's extra tool names and, outside a sub-agent
// scope, the names of the current turn's grants. With `Extended` and no such names this is the
// full list of cached_tool_defs(). Reads the calling thread's turn state; any thread.
std::expected<nlohmann::json, std::string> tool_defs_for_request(ToolTier max_tier, bool english);

// Whether the request cache holds this many entries now (for tests and diagnostics).
std::size_t request_tool_defs_cache_size();

// Empties the per-request cache; called by invalidate_tool_def_cache().
void clear_request_tool_defs_cache();

// True when the entry's tier is at most `max_tier`, or when one of `granted`, canonicalised, is
// exactly the entry's name.
bool is_tool_def_selected(const ToolDef& entry, ToolTier max_tier, std::span<const std::string> granted);

// Trims a request's list for the calling thread's turn: filter_tool_defs_for_agent() with the
// capability record of the turn's agent (none without an agent or a record), then, in a read-only
// turn, trim_tools_for_read_only_turn(), logging "tool schemas trimmed for read-only turn: {before}
// -> {after} items" under "ai.tools" when that removed something.
void filter_tools_for_current_turn(nlohmann::json& list, const config::AiConfig& config);

// Removes the definitions of the tools that change state (forge, backup, worktree, computer,
// write_file, vault_note, automation, custom_tool, memory_note, tab_control, memory_admin,
// view_setting, skill_install; by canonical name) unless a turn grant holds the tool outside a
// sub-agent scope. Keeps the order of the rest; does nothing to a value that is not an array.
void trim_tools_for_read_only_turn(nlohmann::json& list);

// True for the canonical names of the 13 tools that change state (the list above).
bool is_state_changing_tool(std::string_view canonical_name);

// While the calling thread's turn context marks the turn read-only: true for a tool whose
// canonical name is one of the 13 tools that change state; otherwise false.
bool hidden_in_read_only_turn(std::string_view tool_name);

}  // namespace zelt::tools
