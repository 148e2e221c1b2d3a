#include "ai/team_im/team_room_message.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/scheduled_task/task_notify.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_binding.hpp"
#include "ai/session/team_room_hook.hpp"
#include "ai/team_im/room_log.hpp"
#include "ai/team_im/team_route.hpp"
#include "ai/tenant/tenant_scope.hpp"
#include "base/utf8.hpp"

namespace zelt::team_im {
namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool mention_allowed(const TeamRoute& route, std::string_view name) {
  const auto& names = !route.allowed_roles.empty() ? route.allowed_roles : route.members;
  return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

// Appends one event by `system` to the room of the chat's route, with the bound room as work item.
void append_system_event(const config::AiConfig& config, std::string_view source, std::string_view kind,
                         std::string_view text) {
  if (!config.project_root || config.project_root->empty()) return;
  const auto route = resolve_team_route(*config.project_root, source);
  if (!route) return;
  const auto work_item = route->room_id ? std::optional<std::string_view>(*route->room_id) : std::nullopt;
  (void)append_room_event(*config.project_root, route->org_id, route->room_id.value_or(std::string(kLobbyRoom)), kind,
                          "system", text, work_item);
}

}  // namespace

std::vector<std::string> extract_mentions(std::string_view text) {
  // Bytes stand for characters here: the name characters are ASCII, and no byte of a multi-byte
  // UTF-8 character is one of them or "@".
  std::vector<std::string> names;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '@' || (i > 0 && is_name_char(text[i - 1]))) continue;
    std::size_t end = i + 1;
    while (end < text.size() && is_name_char(text[end])) ++end;
    if (end > i + 1) names.emplace_back(text.substr(i + 1, end - i - 1));
    i = end - 1;
  }
  return names;
}

Result<void> record_team_room_message(session::Session& session, std::string_view source, std::string_view text) {
  const auto& project = session.config.project_root;
  if (!project || project->empty()) return {};
  const auto route = resolve_team_route(*project, source);
  if (!route) return {};

  if (route->role_agent && *route->role_agent != session.agent_id) session::set_session_agent(session, *route->role_agent);
  if (session.org_id != route->org_id) ZELT_TRY(session::resolve_session_org_binding(session, route->org_id));
  auto tenant = tenant::resolve_tenant_workspace(route->org_id, source);
  session.tenant_scope = tenant;
  tenant::with_tenant_scope(std::move(tenant));

  if (base::trim_unicode_space_start(text).starts_with('/')) return {};
  const std::string room = route->room_id.value_or(std::string(kLobbyRoom));
  const auto work_item = route->room_id ? std::optional<std::string_view>(*route->room_id) : std::nullopt;
  (void)append_room_event(*project, route->org_id, room, "message_in", source, text, work_item);
  for (const auto& name : extract_mentions(text)) {
    if (mention_allowed(*route, name))
      (void)append_room_event(*project, route->org_id, room, "mention", source,
                              "@" + name + " 已记录（只唤醒/沟通，不分配任务）", std::nullopt);
    else
      (void)append_room_event(*project, route->org_id, room, "mention_denied", source,
                              "@" + name + " 不在该频道允许的角色中（已忽略路由）", std::nullopt);
  }
  return {};
}

void record_round_attachments(session::Session& session, std::string_view source,
                              std::span<const attachments::MessageAttachment> attachments) {
  const auto& project = session.config.project_root;
  if (attachments.empty() || !project || project->empty()) return;
  const auto route = resolve_team_route(*project, source);
  if (!route) return;
  std::vector<std::string> listed;
  for (const auto& attachment : attachments)
    listed.push_back(fmt::format("{}:{}", attachments::attachment_kind_label(attachment.kind), attachment.name));
  const auto work_item = route->room_id ? std::optional<std::string_view>(*route->room_id) : std::nullopt;
  (void)append_room_event(*project, route->org_id, route->room_id.value_or(std::string(kLobbyRoom)), "attachment",
                          source, fmt::format("本轮附件 {}", fmt::join(listed, ", ")), work_item);
}

void record_task_approval_event(const config::AiConfig& config, std::string_view source, std::string_view text) {
  append_system_event(config, source, "task_approval", text);
}

void record_task_result_event(const config::AiConfig& config, std::string_view source, std::string_view text) {
  append_system_event(config, source, "task_result", text);
}

void install_team_room_recording() {
  session::install_team_room_recorder(record_team_room_message);
  session::install_team_room_attachment_recorder(record_round_attachments);
  scheduled_task::install_task_result_room_recorder(record_task_result_event);
}

}  // namespace zelt::team_im
