#include "ai/slash/team_commands.hpp"

#include <filesystem>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "ai/agent_org/org_checks.hpp"
#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/teams/team_changes.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "ai/config/team_settings.hpp"
#include "ai/slash/org_command.hpp"
#include "ai/slash/slash_listings.hpp"
#include "base/overloaded.hpp"
#include "base/utf8.hpp"

namespace zelt::slash {

namespace {

namespace fs = std::filesystem;

// How many work items "/room status" lists.
constexpr std::size_t kRoomStatusItems = 12;

// The project root of the session when it names an existing folder.
std::optional<fs::path> project_root_of(const session::Session& session) {
  const auto& root = session.config.project_root;
  if (!root || base::is_unicode_blank(*root)) return std::nullopt;
  std::error_code ec;
  if (!fs::is_directory(*root, ec)) return std::nullopt;
  return fs::path(*root);
}

std::optional<std::string_view> non_blank(std::optional<std::string_view> source) {
  if (!source) return std::nullopt;
  const std::string_view trimmed = base::trim_unicode_space(*source);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

bool is_write(const TeamAction& action) {
  return std::holds_alternative<TeamCreate>(action) || std::holds_alternative<TeamUpdate>(action) ||
         std::holds_alternative<TeamDelete>(action);
}

std::vector<agent_org::TeamMemberSpecInput> members_of(const std::vector<std::string>& agents) {
  std::vector<agent_org::TeamMemberSpecInput> members;
  for (const auto& agent : agents) members.push_back({"", "", agent});
  return members;
}

class TeamReply {
 public:
  TeamReply(session::Session& session, SlashServices& services, fs::path root)
      : session_(session), services_(services), root_(std::move(root)), en_(session.in_english()) {}

  std::string operator()(const TeamList&) const {
    auto teams = agent_org::list_teams(root_);
    return teams ? team_list_text(*teams) : failure(teams.error());
  }
  std::string operator()(const TeamShow& show) const {
    auto team = agent_org::show_team(root_, show.id);
    return team ? team_detail_text(*team) : failure(team.error());
  }
  std::string operator()(const TeamCreate& create) const {
    const agent_org::TeamSpec wanted{.id = create.id,
                                   .name = create.name,
                                   .template_name = create.template_name,
                                   .members = members_of(create.members),
                                   .coordinator_role = create.coordinator,
                                   .force = false};
    auto team = agent_org::create_team(root_, session_.config, wanted);
    if (!team) return failure(team.error());
    return changed(*team, "create", en_ ? "✅ Team created" : "✅ 团队已创建");
  }
  std::string operator()(const TeamUpdate& update) const {
    const agent_org::TeamSpec wanted{.id = update.id,
                                   .name = update.name.value_or(""),
                                   .template_name = "",
                                   .members = members_of(update.members.value_or(std::vector<std::string>{})),
                                   .coordinator_role = update.coordinator.value_or(""),
                                   .force = update.force};
    auto team = agent_org::update_team(root_, session_.config, wanted);
    if (!team) return failure(team.error());
    return changed(*team, "update", en_ ? "✅ Team updated" : "✅ 团队已更新");
  }
  std::string operator()(const TeamDelete& del) const {
    if (!del.yes)
      return en_ ? "❌ Deleting a team requires --yes (it only moves to .zelt-agent/org/.trash/)."
                 : "❌ 删除团队必须显式传 --yes（只会移到 .zelt-agent/org/.trash/，可恢复）。";
    // Every deletion made here has its journal entry: without it, nothing is deleted.
    if (auto refused = record_team_admin_action(session_, del.id, "delete_requested", services_))
      return fmt::format("❌ 审计写入失败：{}", *refused);
    auto done = agent_org::delete_team(root_, del.id,
                                       del.force ? agent_org::OpenWorkItems::Allow : agent_org::OpenWorkItems::Refuse);
    return done ? *done : failure(done.error());
  }
  std::string operator()(const TeamUse& use) const {
    return org_binding_command_reply(session_, OrgBind{use.id}, services_);
  }
  std::string operator()(const TeamOff&) const { return org_binding_command_reply(session_, OrgUnbind{}, services_); }
  std::string operator()(const TeamInvalid&) const { return {}; }  // answered before the root check

 private:
  static std::string failure(const agent_org::TeamOpError& error) { return "❌ " + error.message; }

  // A change stays when only its journal entry fails; the reply says so.
  std::string changed(const agent_org::TeamDetail& team, std::string_view action, std::string_view headline) const {
    const auto refused = record_team_admin_action(session_, team.id, action, services_);
    return fmt::format("{}\n{}{}", headline, team_detail_text(team),
                       refused ? fmt::format("\n⚠️ 审计写入失败: {}", *refused) : std::string());
  }

  session::Session& session_;
  SlashServices& services_;
  fs::path root_;
  bool en_;
};

std::string room_line(const RoomCommand& command) {
  return std::visit(base::Overloaded{
                        [](const RoomStatus&) { return std::string("/room status"); },
                        [](const RoomLog& log) { return fmt::format("/room log {}", log.count); },
                        [](const RoomRoles&) { return std::string("/room roles"); },
                        [](const RoomError&) { return std::string(); },
                    },
                    command);
}

std::string work_item_line(const agent_org::WorkItem& item) {
  return fmt::format("- {} [{}] {} · room={}", item.id, item.status, item.title, agent_org::work_item_room_key(item));
}

std::string org_role_line(const agent_org::OrgRole& role) {
  return fmt::format("- {} ({}) → agent={}", role.id, role.name, role.agent);
}

}  // namespace

std::string team_command_reply(session::Session& session, const TeamAction& action,
                               std::optional<std::string_view> remote_source, SlashServices& services) {
  const bool en = session.in_english();
  if (const auto* invalid = std::get_if<TeamInvalid>(&action))
    return fmt::format("{}\n{}", en ? "❌ Invalid arguments:" : "❌ 参数错误：", invalid->message);
  const auto root = project_root_of(session);
  if (!root)
    return en ? "❌ No project root configured (config.project_root); cannot manage teams."
              : "❌ 未配置项目根（config.project_root），无法管理团队。";
  if (const auto source = non_blank(remote_source); source && is_write(action)) {
    const auto& team = session.config.team;
    if (!team.remote_admin_enabled || !config::is_remote_admin_source(team, *source))
      return fmt::format("{}\n开启 team.remote_admin_enabled=true，并把来源 `{}` 加入 team.remote_admin_sources 后才允许写。",
                         en ? "❌ Remote /team write commands are disabled by default." : "❌ 远程 /team 写命令默认关闭。",
                         *source);
  }
  return std::visit(TeamReply(session, services, *root), action);
}

std::string room_command_reply(session::Session& session, const RoomCommand& command,
                               std::optional<std::string_view> remote_source, SlashServices& services) {
  if (const auto* error = std::get_if<RoomError>(&command)) return "❌ " + error->message;
  if (const auto source = non_blank(remote_source)) {
    if (auto reply = services.team_room_command(session, *source, room_line(command))) return *reply;
    return "当前聊天未绑定团队；请管理员把本会话 source 加入 org.json channels[].im_sources。";
  }
  const auto root = project_root_of(session);
  if (!root) return "未配置项目根，无法查看团队房间。";
  const std::string org_id = session.org_id ? std::string(base::trim_unicode_space(*session.org_id)) : std::string();
  if (org_id.empty()) return "当前会话未绑定团队；先用 /org <id> 绑定。";
  auto listed = agent_org::list_current_org_state(*root, org_id);
  const std::vector<agent_org::WorkItem> items = listed ? std::move(*listed) : std::vector<agent_org::WorkItem>{};

  return std::visit(
      base::Overloaded{
          [&](const RoomStatus&) {
            std::string out = fmt::format("团队 {} · 未关闭工作项 {}", org_id, agent_org::count_open_work_items(items));
            for (std::size_t i = 0; i < items.size() && i < kRoomStatusItems; ++i) out += "\n" + work_item_line(items[i]);
            return out;
          },
          [&](const RoomLog& log) {
            // The items come newest first: the first is the latest.
            if (items.empty()) return std::string("团队暂无工作项房间。");
            const std::string room = agent_org::work_item_room_key(items.front());
            auto text = services.room_log_text(session, root->string(), org_id, room, log.count);
            return fmt::format("房间 {}/{}\n{}", org_id, room, text ? *text : text.error().message);
          },
          [&](const RoomRoles&) {
            auto org = agent_org::resolve_current_org(*root, org_id);
            if (!org) return std::string("团队定义读取失败。");
            std::string out;
            for (const auto& role : org->roles) out += (out.empty() ? "" : "\n") + org_role_line(role);
            return out;
          },
          [](const RoomError& error) { return "❌ " + error.message; },
      },
      command);
}

}  // namespace zelt::slash
