#include "ai/tool_catalog/execute/access_request_tools.hpp"

#include <fmt/format.h>

#include "ai/config/folder_authorisation.hpp"
#include "ai/tool_catalog/execute/admin_tool_services.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "ai/tool_catalog/registry/tool_offering_filters.hpp"
#include "ai/tool_catalog/tool_path.hpp"
#include "base/utf8.hpp"

namespace zelt::tools {

namespace {

std::string_view scope_word(GrantScope scope) {
  switch (scope) {
    case GrantScope::Turn: return "turn";
    case GrantScope::Session: return "session";
    case GrantScope::Always: return "always";
  }
  return "turn";
}

const std::set<std::string>* session_categories(const ToolContext& context) {
  return context.session_permission_categories ? &*context.session_permission_categories : nullptr;
}

}  // namespace

std::expected<std::filesystem::path, std::string> resolve_directory_argument(std::string_view text,
                                                                             const ToolContext& context) {
  const auto expanded = expand_home_prefix(base::trim_unicode_space(text));
  std::filesystem::path path(expanded);
  if (!path.is_absolute()) {
    const auto root = config::resolve_workspace_root(context_config(context));
    if (!root) return std::unexpected(fmt::format("请提供绝对路径，或先设置工作目录后再使用相对路径: {}", expanded));
    path = *root / path;
  }
  path = path.lexically_normal();
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) return std::unexpected(fmt::format("不是有效目录: {}", path.string()));
  return path;
}

ToolBodyOutcome request_access_body(const ToolBodyCall& call) {
  const auto action = optional_str_arg(call.arguments, "action");
  if (!action || *action != "tool")
    return ToolBodyOutcome::failed("request_access 的 tool 动作需要 `action=\"tool\"`");
  auto name_arg = required_str_arg(call.arguments, "tool_name");
  if (!name_arg) return ToolBodyOutcome::failed(std::move(name_arg.error()));
  const std::string& tool_name = *name_arg;
  const std::string canonical(canonical_tool_name(tool_name));
  if (!lookup_tool_def(canonical))
    return ToolBodyOutcome::failed(fmt::format(
        "未找到工具 `{0}`；用 list_resources(action=tools, query={0}) 查准确名称", tool_name));
  const auto reason = optional_str_arg(call.arguments, "reason");
  if (!reason || base::is_unicode_blank(*reason))
    return ToolBodyOutcome::failed("request_access(action=tool) 需要 `reason`（为什么需要该工具）");
  const auto& config = context_config(call.context);
  if (tool_override_is_deny(config.permissions, canonical))
    return ToolBodyOutcome::failed(fmt::format(
        "工具 `{}` 已被全局禁止（permissions.tool_overrides）；请用户在 设置 → 权限 解除", canonical));
  const auto services = admin_tool_services();
  if (services->stored_grant_scope)
    if (auto scope = services->stored_grant_scope(canonical))
      return ToolBodyOutcome::output(fmt::format(
          "✅ 工具 `{}` 已授权（scope={}），可以直接调用；高风险工具执行前仍会确认。", canonical, scope_word(*scope)));
  if (services->usable_without_grant &&
      services->usable_without_grant(config, effective_agent_id(call.context), canonical))
    return ToolBodyOutcome::output(fmt::format("工具 `{}` 已可用，无需申请。", canonical));
  if (call.context.scheduled_task)
    return ToolBodyOutcome::failed(
        "定时任务不支持运行时工具授权；请在创建/编辑任务时把目标工具加入 allowlist（automation schedule 用 "
        "allow_tools），或在桌面/CLI 中授权。");
  if (services->current_channel_origin && services->current_channel_origin())
    return ToolBodyOutcome::failed("远程渠道不支持工具授权；请由本地主 Agent 在桌面端申请。");
  return ToolBodyOutcome::failed(fmt::format(
      "工具 `{0}` 尚未授权。请让用户在授权卡中选择「本次允许 / 本会话允许 / 以后都允许」；若没有看到卡片，请重新调用 "
      "request_access(action=tool, tool_name=\"{0}\", reason=…)。",
      canonical));
}

std::expected<DirectoryRequest, std::string> read_directory_request(const ToolBodyCall& call) {
  auto path_text = required_str_arg(call.arguments, "path");
  if (!path_text) return std::unexpected(std::move(path_text.error()));
  auto directory = resolve_directory_argument(*path_text, call.context);
  if (!directory) return std::unexpected(std::move(directory.error()));
  const bool authorised = config::is_path_authorized(context_config(call.context), *directory);
  return DirectoryRequest{std::move(*directory), flag_arg_unless_false(call.arguments, "set_active"), authorised};
}

ToolBodyOutcome request_directory_access_body(const ToolBodyCall& call) {
  auto request = read_directory_request(call);
  if (!request) return ToolBodyOutcome::refused(std::move(request.error()));
  const auto& directory = request->directory;
  if (!request->authorised) {
    std::string text = fmt::format("申请授权目录: {}", directory.string());
    if (auto reason = optional_str_arg(call.arguments, "reason"); reason && !reason->empty())
      text += fmt::format("（{}）", *reason);
    if (request->set_active) text += "，并设为活动项目根";
    return ToolBodyOutcome::output(std::move(text));
  }
  const auto project_root = config::configured_project_root(context_config(call.context));
  const bool is_project_root =
      project_root && config::same_path_text(config::canonical_path_string(*project_root),
                                             config::canonical_path_string(directory));
  return ToolBodyOutcome::direct(fmt::format("目录 {} 已在授权列表中{}", directory.string(),
                                             request->set_active && !is_project_root ? "（如需切换活动根请使用 open_project）" : ""));
}

ToolBodyOutcome request_security_permission_body(const ToolBodyCall& call) {
  ZELT_REQUIRED_ARG(policy, call, "policy");
  const auto services = admin_tool_services();
  const auto category = services->policy_category(policy);
  if (!category) return ToolBodyOutcome::refused(fmt::format("未知策略 `{}`，请先调用 list_security_policies 查看可用项", policy));
  const auto& config = context_config(call.context);
  if (services->permission_set_has(config.permissions, *category, session_categories(call.context)))
    return ToolBodyOutcome::output(fmt::format("策略 `{}` 已授权。{}", *category, services->category_followup(*category)));
  std::string text = fmt::format("申请权限: {}（{}）", *category, services->category_label(*category).value_or("未知"));
  if (auto reason = optional_str_arg(call.arguments, "reason"); reason && !reason->empty())
    text += fmt::format(" — {}", *reason);
  if (!flag_arg_unless_false(call.arguments, "persist")) text += "（仅本会话）";
  return ToolBodyOutcome::output(std::move(text));
}

ToolBodyOutcome list_security_policies_body(const ToolBodyCall& call) {
  return ToolBodyOutcome::output(admin_tool_services()->list_permission_categories(
      context_config(call.context).permissions, session_categories(call.context)));
}

void register_access_request_tool_bodies() {
  auto permission_services = [] {
    const auto services = admin_tool_services();
    return services->policy_category && services->category_label && services->category_followup &&
           services->permission_set_has;
  };
  register_tool_body("request_access", ToolRoad::Dispatcher, request_access_body);
  register_tool_body("request_directory_access", ToolRoad::Dispatcher, request_directory_access_body);
  register_tool_body("request_security_permission", ToolRoad::Dispatcher, request_security_permission_body,
                     permission_services);
  register_tool_body("list_security_policies", ToolRoad::Dispatcher, list_security_policies_body,
                     [] { return static_cast<bool>(admin_tool_services()->list_permission_categories); });
}

}  // namespace zelt::tools
