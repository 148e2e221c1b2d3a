// What a tool call will do, in a few words, and how risky it is: the one-line Chinese summary
// with its risk grade that the automatic-execution log and the confirmation flow show, and whether
// a call must be confirmed even when its tool is opened for the session. Pure functions of the
// call, the tool catalogue, the custom tool registry and the MCP classes; any thread; missing or
// mistyped arguments take their defaults, nothing fails.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/config/permission_settings.hpp"
#include "ai/permissions/permission_category.hpp"

namespace zelt::verify {

struct ToolCallSummary {
  std::uint8_t risk = 0;  // 0 low, 1 medium, 2 high
  std::string text;
  bool operator==(const ToolCallSummary&) const = default;
};

// "低", "中", "高" for risks 0, 1, 2 (and "高" above).
std::string_view risk_word(std::uint8_t risk);

ToolCallSummary summarize_tool_call(std::string_view name, const nlohmann::json& arguments);
std::string summarize_git_call(const nlohmann::json& arguments);
std::string summarize_forge_call(const nlohmann::json& arguments);
// The text of the (tool, `action`) pairs of the merged administrative tools; none for others.
std::optional<std::string> summarize_action_call(std::string_view name, const nlohmann::json& arguments);

// The sandbox's answer whether a shell command needs the user's approval where it would run. The
// session passes its sandbox settings' answer; without one every shell command counts as needing
// approval.
using SandboxCommandApproval = std::function<bool(std::string_view command)>;

// Whether the call must be confirmed even when its tool is opened for the session: shell
// commands the sandbox wants approved, security permissions not yet held, and then
// call_marked_sensitive. `grants` and `sandbox` may be null.
bool tool_call_is_sensitive(std::string_view name, const nlohmann::json& arguments,
                            const config::PermissionSet& permissions, const permissions::SessionGrants* grants,
                            const SandboxCommandApproval* sandbox);

// The catalogue's marking: its action table for the pair, the MCP classes for `mcp_call`, the
// sensitive flag of the entry (unknown and custom tools are sensitive), and the email extension's
// send action.
bool call_marked_sensitive(std::string_view name, const nlohmann::json& arguments);

// The display name of a web search provider written as `provider` (any case), "默认平台" when it
// names none.
std::string_view search_provider_label(const nlohmann::json& provider);

}  // namespace zelt::verify
