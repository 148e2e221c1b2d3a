#include "ai/tool_catalog/execute/tool_call_gates.hpp"

#include <fmt/format.h>

#include "ai/config/folder_authorisation.hpp"
#include "ai/secret_guard/secret_redaction.hpp"
#include "ai/tool_catalog/execute/dispatch_services.hpp"
#include "ai/tool_catalog/registry/tenant_seam.hpp"
#include "ai/tool_catalog/registry/tool_def_lists.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "ai/tool_catalog/registry/tool_offering_filters.hpp"
#include "ai/tool_catalog/registry/turn_grants.hpp"
#include "ai/tool_catalog/tool_permission.hpp"
#include "log/log.hpp"

namespace zelt::tools {
namespace {

constexpr std::string_view kGateLogTarget = "ai.tool";

const ToolLookup& catalogue_lookup() {
  // Never destroyed, like every process-wide object a detached tool thread may reach at exit.
  static const auto* lookup = new ToolLookup([](std::string_view name) { return lookup_tool_def(name); });
  return *lookup;
}

// A refused call's arguments as its WARN line shows them: the secrets its named fields carry are
// masked here, since the log's own redaction finds a secret by its form, not by its field.
std::string logged_arguments(const nlohmann::json& arguments) {
  nlohmann::json shown = arguments;
  (void)secret_guard::mask_named_secret_arguments(shown);
  return shown.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::optional<provider::ApiError> check_tenant_and_role_gates(std::string_view tool_name, const ToolContext& context,
                                                              GateRoad /*road*/) {
  const std::string canonical(canonical_tool_name(tool_name));
  // Every road refuses a context that no longer validates (its tenant, revision, workspace or
  // role changed, or the tenants file does not read) with the registry's text.
  if (current_tenant()) {
    auto record = current_tenant_record();
    if (!record) return provider::ApiError::permission(std::move(record.error()));
    if (auto denial = tenant_tool_denial_text(*record, canonical)) return provider::ApiError::permission(std::move(*denial));
  }
  const auto services = dispatch_services();
  if (!services->org_role_refusal) return std::nullopt;
  if (!context.org_id || context.org_id->empty() || !context.agent_id || context.agent_id->empty())
    return std::nullopt;
  const auto root = config::resolve_workspace_root(context_config(context));
  if (!root) return std::nullopt;
  if (auto refusal = services->org_role_refusal(*root, *context.org_id, *context.agent_id, canonical))
    return provider::ApiError::permission(std::move(*refusal));
  return std::nullopt;
}

std::optional<provider::ApiError> check_tool_action(std::string_view canonical_name, const nlohmann::json& arguments) {
  if (auto refusal = validate_tool_action(canonical_name, arguments)) return provider::ApiError::other(std::move(*refusal));
  return std::nullopt;
}

bool turn_grant_applies(std::string_view dispatch_name) {
  // A call the user decided runs with the turn's grants switched off (the decided-call road sets
  // the switch), so only the user's answer lets it through.
  return find_turn_tool_grant_unless_suppressed(canonical_tool_name(dispatch_name)).has_value();
}

std::optional<provider::ApiError> check_global_deny(std::string_view dispatch_name, const nlohmann::json& arguments,
                                                    const ToolContext& context) {
  if (!tool_override_is_deny(context_config(context).permissions, dispatch_name)) return std::nullopt;
  log::warn(kGateLogTarget,
            fmt::format("tool globally denied: `{}` (args: {})", dispatch_name, logged_arguments(arguments)));
  return provider::ApiError::permission(fmt::format("权限不足: `{}` 已被全局禁止。{}", dispatch_name,
                                                    permission_hint_for_tool(dispatch_name, catalogue_lookup())));
}

std::optional<provider::ApiError> check_permission_category(std::string_view dispatch_name,
                                                            const nlohmann::json& arguments,
                                                            const ToolContext& context, GateRoad road) {
  if (is_tool_enabled(context_config(context).permissions, dispatch_name, catalogue_lookup())) return std::nullopt;
  const std::string_view hint = permission_hint_for_tool(dispatch_name, catalogue_lookup());
  if (road == GateRoad::Approved) {
    log::warn(kGateLogTarget, fmt::format("已批准但类别被禁用，拒绝执行: `{}`", dispatch_name));
    return provider::ApiError::permission(
        fmt::format("该工具类别已在权限设置中禁用，批准不覆盖类别禁用: `{}`。{}", dispatch_name, hint));
  }
  log::warn(kGateLogTarget, fmt::format("权限不足: `{}` (args: {})", dispatch_name, logged_arguments(arguments)));
  return provider::ApiError::permission(fmt::format("权限不足: `{}`。{}", dispatch_name, hint));
}

std::optional<provider::ApiError> check_agent_capability(std::string_view dispatch_name, const ToolContext& context,
                                                         GateRoad road) {
  const std::string agent = effective_agent_id(context);
  if (agent_allows_tool(dispatch_name, agent, context_config(context))) return std::nullopt;
  if (road == GateRoad::Approved) {
    log::warn(kGateLogTarget, fmt::format("已批准但 Agent 能力不足: `{}` 不允许 `{}`", agent, dispatch_name));
    return provider::ApiError::permission(
        fmt::format("当前 Agent `{}` 的能力配置不允许工具 `{}`，批准不覆盖能力限制", agent, dispatch_name));
  }
  log::warn(kGateLogTarget, fmt::format("Agent 能力不足: `{}` 不允许 `{}`", agent, dispatch_name));
  return provider::ApiError::permission(
      fmt::format("当前 Agent `{}` 的能力配置不允许工具 `{}`（见 agent_capabilities）", agent, dispatch_name));
}

std::optional<provider::ApiError> check_settings_gates(std::string_view dispatch_name, const nlohmann::json& arguments,
                                                       const ToolContext& context, bool turn_granted) {
  if (auto denied = check_global_deny(dispatch_name, arguments, context)) return denied;
  if (turn_granted) return std::nullopt;
  if (auto refused = check_permission_category(dispatch_name, arguments, context, GateRoad::Dispatcher)) return refused;
  return check_agent_capability(dispatch_name, context, GateRoad::Dispatcher);
}

}  // namespace zelt::tools
