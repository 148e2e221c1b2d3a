// The vocabulary that turns any tool name, older names included, into the one catalogue name
// under which a tool is run, granted, trusted, overridden, audited and listed, and the small name
// classes other subsystems ask of a tool. Fixed data and pure functions: any thread, no failure.
// Names are compared as exact byte strings (case-sensitive, untrimmed); a name no table knows
// passes through unchanged.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/registry/tool_def.hpp"

namespace zelt::tools {

// An older tool name that became another single name (applied before the alias table).
struct LegacyToolRename {
  std::string_view legacy_name;
  std::string_view current_name;
};

// An older tool name folded into a catalogue tool, with the value of the tool's `action`
// parameter that does the older tool's work. The action kBatchAction means no action is inserted.
struct ToolAlias {
  std::string_view legacy_name;
  std::string_view tool;
  std::string_view action;
};

inline constexpr std::string_view kBatchAction = "__batch__";

// One row of the per-action confirmation table: whether a call of `tool` with this `action`
// asks the user.
struct ActionConfirmationOverride {
  std::string_view tool;
  std::string_view action;
  bool confirm;
};

std::span<const LegacyToolRename> legacy_tool_renames();
// The 99 alias rows, in their fixed order.
std::span<const ToolAlias> tool_aliases();
// The 18 names whose calls steer the session itself.
std::span<const std::string_view> session_control_tool_names();
// The tools whose calls can wait on an outside program or service.
std::span<const std::string_view> watchdog_write_tools();
std::span<const ActionConfirmationOverride> action_confirmation_overrides();
// The names the built-in risk level puts at 0.
std::span<const std::string_view> agent_internal_tool_names();

// The legacy rename of `name`, or `name` itself (a static text or a view of the argument).
std::string_view normalize_legacy_tool_name(std::string_view name);

// The consolidated name: the legacy rename, then the `tool` of the first alias row whose
// `legacy_name` equals it. Exactly one alias step. A static text or a view of the argument.
std::string_view canonical_tool_name(std::string_view name);

// A tool call in its consolidated form; owns copies of the name and the arguments.
struct CanonicalToolCall {
  std::string name;
  nlohmann::json arguments;
};

// Rewrites a call to its consolidated tool. With an alias row: an action given by the caller
// wins; an object without "action" gets the row's; anything but an object becomes
// {"action": row's action}; the batch marker leaves the arguments as they are. The caller's
// value is not changed.
CanonicalToolCall canonicalize_tool_call(std::string_view name, const nlohmann::json& arguments);

// True when the legacy rename of `name` is a session-control name.
bool is_session_control_tool(std::string_view name);

// True when the legacy rename of `name` is one of the watchdog write tools (no alias applied:
// `send_email` does not pass).
bool needs_write_watchdog(std::string_view name);

// The `confirm` of the row with exactly this (canonical tool, action) pair; none else. No rename.
std::optional<bool> action_confirmation_override(std::string_view tool, std::string_view action);

// 2 for "mcp_status" and "mcp_call", 0 for the agent-internal names and for kind WebSearch, 1
// else. Compares the name as given (no rename).
int builtin_tool_risk_level(std::string_view name, ToolKind kind);

// The names of the catalogue entries of tier at most `max_tier` that `keep` accepts (every one
// while it is empty), in catalogue order, joined by ", "; empty when none qualifies.
std::string tool_names_up_to_tier(ToolTier max_tier, const std::function<bool(const ToolDef&)>& keep = {});

// tool_names_up_to_tier(Standard): the 47 Core and Standard names.
std::string standard_tool_names();

}  // namespace zelt::tools
