#include "ai/tool_catalog/execute/tool_call_entry.hpp"

#include <algorithm>
#include <array>

#include "ai/agent_org/org_tool_actions.hpp"
#include "ai/tool_catalog/execute/approved_tool_call.hpp"
#include "ai/tool_catalog/execute/dispatch_tool_call.hpp"
#include "ai/tool_catalog/execute/ide_tool_executor.hpp"
#include "ai/tool_catalog/execute/tool_call_gates.hpp"
#include "ai/tool_catalog/execute/tools_in_flight.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"

namespace zelt::tools {
namespace {

using provider::ApiError;

template <std::size_t N>
bool one_of(std::string_view value, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), value) != names.end();
}

constexpr std::array<std::string_view, 8> kIdeRoutedTools = {
    "document", "notebook", "open_file", "tab_control", "document_io", "open_project", "view_setting",
    "run_shell_command"};

constexpr std::array<std::string_view, 5> kAdminEvolutionActions = {"l2", "reject", "propose", "promote", "rollback"};

constexpr std::string_view kPermissionDeniedHint =
    "⚠️ 这是**文件系统权限不足**（EACCES/EPERM），不是磁盘损坏。若该目录确需写入：先调用 "
    "request_access(action=\"directory\", path=\"<目录>\", reason=\"...\") "
    "请用户授权；或请用户调整目录属主/权限。不要改写到其他目录绕过，也不要断言磁盘损坏。";

}  // namespace

std::atomic<std::uint64_t>& tools_in_flight() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

bool is_ide_routed_tool(std::string_view name) {
  return one_of(canonicalize_tool_call(name, nlohmann::json::object()).name, kIdeRoutedTools);
}

bool is_admin_changing_call(std::string_view canonical_name, const std::optional<std::string>& action) {
  if (canonical_name == "agent_org") return action && agent_org::is_org_write_action(*action);
  if (canonical_name == "self_config") return !action || (*action != "get" && *action != "audit");
  if (canonical_name == "self_evolution") return action && one_of(*action, kAdminEvolutionActions);
  return canonical_name == "manage_profile" || canonical_name == "rollback_config" ||
         canonical_name == "apply_config_plan";
}

ToolCallResult execute_tool_call(std::string_view name, const nlohmann::json& arguments, const ToolContext& context,
                                 std::vector<chat::AppAction>& ide_actions) {
  if (is_ide_routed_tool(name)) return execute_approved_tool_call(name, arguments, context, ide_actions);
  const CanonicalToolCall call = canonicalize_tool_call(name, arguments);
  std::optional<std::string> action;
  if (call.arguments.is_object()) {
    if (auto it = call.arguments.find("action"); it != call.arguments.end() && it->is_string())
      action = it->get<std::string>();
  }
  if (is_admin_changing_call(call.name, action))
    return execute_approved_tool_call(name, arguments, context, ide_actions);
  return dispatch_tool_call_guarded(name, arguments, context);
}

ToolCallResult dispatch_tool_call_guarded(std::string_view name, const nlohmann::json& arguments,
                                          const ToolContext& context) {
  ToolInFlight in_flight;
  if (auto refused = check_tenant_and_role_gates(name, context, GateRoad::Entry)) return std::unexpected(*refused);
  const CanonicalToolCall call = canonicalize_tool_call(name, arguments);

  // The settings gates run before the IDE is offered the call, as on the approved road, so a tool
  // denied in the settings is not run by the IDE either.
  const std::string dispatch_name = dispatch_tool_name(call.name, call.arguments);
  if (auto refused = check_settings_gates(dispatch_name, call.arguments, context, turn_grant_applies(dispatch_name)))
    return std::unexpected(*refused);

  // The IDE is offered the flat name, as on the approved road: its capabilities name those.
  IdeToolOutcome outcome = run_via_ide_tool_executor(dispatch_name, call.arguments);
  switch (outcome.kind) {
    case IdeToolOutcome::Kind::Output: return std::move(outcome.text);
    case IdeToolOutcome::Kind::Failure:
      return std::unexpected(ApiError::tool(call.name, add_permission_denied_hint(std::move(outcome.text))));
    case IdeToolOutcome::Kind::NotHandled: break;
  }
  in_flight.release();
  return dispatch_tool_call(call.name, call.arguments, context);
}

std::string add_permission_denied_hint(std::string text) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); });
  constexpr std::array<std::string_view, 6> kMarkers = {"permission denied", "operation not permitted", "os error 13",
                                                        "os error 1",        "eacces",                  "eperm"};
  const bool reports = std::any_of(kMarkers.begin(), kMarkers.end(),
                                   [&](std::string_view marker) { return lower.find(marker) != std::string::npos; });
  if (!reports) return text;
  if (text.find("request_access(action=\"directory\"") != std::string::npos) return text;
  text += "\n\n";
  text += kPermissionDeniedHint;
  return text;
}

}  // namespace zelt::tools
