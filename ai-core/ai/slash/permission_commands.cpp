#include "ai/slash/permission_commands.hpp"

#include <fmt/format.h>

#include "ai/config/folder_authorisation.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/permission_policy/tenant_policy.hpp"
#include "ai/permissions/permission_audit.hpp"
#include "ai/permissions/tool_grants.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_grants.hpp"
#include "ai/session/session_services.hpp"
#include "ai/slash/slash_text.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "ai/tool_catalog/registry/tool_offering_filters.hpp"
#include "base/record/record.hpp"

namespace zelt::slash {

namespace {

bool remote(const session::Session& session, RemoteSource source) {
  return source.has_value() || session.remote_session;
}

const char* on_off(bool on) { return on ? "开" : "关"; }

enum class GrantReach { Turn, Session, LongTerm };

GrantReach grant_reach(std::string_view scope) {
  std::string word(detail::trim(scope));
  for (char& c : word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (word == "always" || word == "长期" || word == "永久" || word == "long") return GrantReach::LongTerm;
  if (word == "session" || word == "会话") return GrantReach::Session;
  return GrantReach::Turn;
}

void save_plan_first(bool on) {
  (void)config_store::update_ai_config([on](config::AiConfig& global) -> Result<void> {
    global.plan_first_enabled = on;
    return {};
  });
}

}  // namespace

bool effective_plan_mode(const session::Session& session) {
  // A scheduled task run carries its context; plan mode never holds there.
  if (session.scheduled_context) return false;
  // The message pipeline keeps no automatic plan-mode flag in this build; the one-message flag
  // and the configuration decide.
  return session.config.plan_first_enabled || session.plan_mode;
}

std::string permission_auto_status_text(const session::Session& session) {
  const auto root = config::resolve_workspace_root(session.config);
  const std::string binding =
      root ? fmt::format("按当前项目绑定：{}", root->string()) : std::string("无项目根，未绑定（按 off 处理）");
  return fmt::format("Permission Auto: {}\n{}\n审计: {}\n", record::word(session.project_auto_mode), binding,
                     permissions::permission_audit_path_text());
}

std::string permission_command(session::Session& session, const cmd::PlanMode& command, RemoteSource,
                               SlashServices&) {
  switch (command.setting) {
    case PlanModeSetting::On:
      session.config.plan_first_enabled = true;
      session.plan_mode = true;
      save_plan_first(true);
      return "✅ 计划模式已开启：先澄清需求、建立步骤并获批，再执行写操作。远程也可用 ? 前缀。";
    case PlanModeSetting::Off:
      session.config.plan_first_enabled = false;
      session.plan_mode = false;
      save_plan_first(false);
      return "计划模式已关闭。";
    case PlanModeSetting::Status: break;
  }
  return fmt::format("计划模式: {}（配置 {} · 本会话 {}）", on_off(effective_plan_mode(session)),
                     on_off(session.config.plan_first_enabled), on_off(session.plan_mode));
}

std::string permission_command(session::Session& session, const cmd::Mode& command, RemoteSource source,
                               SlashServices&) {
  if (const auto* unknown = std::get_if<ModeUnknown>(&command.argument))
    return fmt::format(
        "未知 Permission Auto 模式：{}\n用法：/mode [off|read_only|project|remote]\n             unattended 需要 Full "
        "sandbox，暂不在此命令开放。",
        unknown->text);
  const auto* set = std::get_if<ModeSet>(&command.argument);
  if (!set) return permission_auto_status_text(session);
  if (remote(session, source)) return std::string(kRemoteModeRefusal);
  if (auto done = permission_policy::set_session_permission_auto(session, set->mode); !done)
    return fmt::format("⚠️ 切换 Permission Auto 失败：{}", done.error().message);
  return fmt::format("✅ Permission Auto 已切换为 {}（按当前项目绑定）\n{}", record::word(set->mode),
                     permission_auto_status_text(session));
}

std::string permission_command(session::Session& session, const cmd::AllowTool& command, RemoteSource source,
                               SlashServices&) {
  const std::string_view name = detail::trim(command.tool);
  if (name.empty()) return "用法：/allow-tool <工具> [once|session|always]";
  if (remote(session, source)) return std::string(kRemoteGrantRefusal);
  const std::string tool(tools::canonical_tool_name(name));
  if (!tools::lookup_tool_def(tool))
    return fmt::format("❌ 未知工具 `{}`；用 `zelt-agent tools list` 或 `/tool-grants` 查看", tool);
  if (tools::tool_override_is_deny(session.config.permissions, tool))
    return fmt::format("❌ 工具 `{}` 已被全局禁止；请先在 设置 → 权限 解除", tool);
  switch (grant_reach(command.scope)) {
    case GrantReach::LongTerm:
      if (auto granted = session::services_of(session).grant_tool_from_settings(session, tool, false, std::nullopt);
          !granted)
        return fmt::format("❌ {}", granted.error().message);
      return fmt::format("✅ 已长期授权工具 `{}`（所有 Agent，含以后新建；所有项目）", tool);
    case GrantReach::Session:
      session::grant_tool_for_session(session, tool);
      return fmt::format("✅ 已在本会话（当前项目）开放工具 `{}`", tool);
    case GrantReach::Turn: break;
  }
  session::grant_tool_for_turn(session, tool);
  return fmt::format("✅ 已开放工具 `{}`（本回合）", tool);
}

std::string permission_command(session::Session& session, const cmd::RevokeTool& command, RemoteSource source,
                               SlashServices&) {
  const std::string_view name = detail::trim(command.tool);
  if (name.empty()) return "用法：/revoke-tool <工具>";
  if (remote(session, source)) return std::string(kRemoteGrantRefusal);
  const auto revoked = session::services_of(session).revoke_tool_grant(session, name);
  if (!revoked) return fmt::format("❌ {}", revoked.error().message);
  if (*revoked) return fmt::format("✅ 已撤销工具 `{}` 的长期授权", name);
  return fmt::format("工具 `{}` 没有长期授权", name);
}

std::string permission_command(session::Session&, const cmd::ToolGrants&, RemoteSource, SlashServices&) {
  const auto grants = permissions::list_tool_grants();
  if (grants.empty()) return "（没有长期工具授权）";
  std::string out = fmt::format("长期工具授权（{}）:\n", grants.size());
  for (const auto& listing : grants) {
    const auto& g = listing.grant;
    const std::string note = g.note && !g.note->empty() ? fmt::format(" | {}", *g.note) : std::string();
    out += fmt::format("- {} | {} | skip_confirm={}{}\n", g.tool, record::word(listing.status),
                       g.skip_confirm ? "true" : "false", note);
  }
  return out;
}

std::string permission_command(session::Session& session, const cmd::SetDelegation& command, RemoteSource,
                               SlashServices& services) {
  return services.set_session_delegation(session, command.allowed, "slash");
}

std::string permission_command(session::Session&, const cmd::DelegationStatus&, RemoteSource, SlashServices&) {
  return "用法：/delegate allow — 允许本会话委派；/delegate deny — 禁止并独立执行。\n短指令：「允许委派」/「独立执行」。";
}

}  // namespace zelt::slash
