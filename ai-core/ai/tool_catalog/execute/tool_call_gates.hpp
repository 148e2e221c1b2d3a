// The policy gates a tool call passes before any body runs, shared by the three roads that check
// calls (the guarded entry, the dispatcher and the approved road) so that every road applies the
// same tests in the same words. Each gate answers nothing to let the call go on, or the error that
// ends it. Warnings are logged under "ai.tool"; the arguments they show have their named secrets
// masked (secret_guard::mask_named_secret_arguments), and the log masks the rest.
//
// Thread-safety: any thread; the tenant, turn grants and task journal are those of the calling
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/provider_error/api_error.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools {

// Which road asks: the words of a refusal depend on it.
enum class GateRoad {
  // The guarded entry and the approved road; refusals of the approved road say approval does not
  // override them.
  Entry,
  Approved,
  Dispatcher,
};

// Tenant (load or unknown tenant), tenant tool policy ("工具 `{}` 被租户策略禁用", "工具 `{}` 不在租户
// 允许列表") and organisation role, on the canonical name of `tool_name`. `Permission` errors.
std::optional<provider::ApiError> check_tenant_and_role_gates(std::string_view tool_name, const ToolContext& context,
                                                              GateRoad road);

// A consolidated tool whose `action` is missing or not one of its values: `Other` with the
// refusal text.
std::optional<provider::ApiError> check_tool_action(std::string_view canonical_name, const nlohmann::json& arguments);

// True when the calling thread holds a turn grant for the canonical name of `dispatch_name` and
// its lookup is not suppressed (a call decided by the user runs). A grant skips the category and
// capability tests of the dispatcher, never the global deny.
bool turn_grant_applies(std::string_view dispatch_name);

// A `Deny` override of the same canonical tool: WARN "tool globally denied: `{}` (args: {})" and
// `Permission` "权限不足: `{}` 已被全局禁止。{hint}".
std::optional<provider::ApiError> check_global_deny(std::string_view dispatch_name, const nlohmann::json& arguments,
                                                    const ToolContext& context);

// is_tool_enabled() false: on the dispatcher's road "权限不足: `{}`。{hint}", on the approved road
// "该工具类别已在权限设置中禁用，批准不覆盖类别禁用: `{}`。{hint}"; both `Permission` with a WARN.
std::optional<provider::ApiError> check_permission_category(std::string_view dispatch_name,
                                                            const nlohmann::json& arguments,
                                                            const ToolContext& context, GateRoad road);

// agent_allows_tool() false for the effective agent id: `Permission` with the road's text and a
// WARN.
std::optional<provider::ApiError> check_agent_capability(std::string_view dispatch_name, const ToolContext& context,
                                                         GateRoad road);

// The settings gates of the dispatcher's road in its order: global deny, then (without a turn
// grant) the category and the capability tests.
std::optional<provider::ApiError> check_settings_gates(std::string_view dispatch_name, const nlohmann::json& arguments,
                                                       const ToolContext& context, bool turn_granted);

}  // namespace zelt::tools
