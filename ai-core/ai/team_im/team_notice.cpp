#include "ai/team_im/team_notice.hpp"

#include <array>
#include <span>
#include <thread>

#include <fmt/format.h>

#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/work_item_flow.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "ai/remote/source_send.hpp"
#include "ai/session/session_handle.hpp"
#include "ai/team_im/room_log.hpp"
#include "ai/team_im/work_item_notice.hpp"
#include "base/thread_name.hpp"
#include "log/log.hpp"

namespace zelt::team_im {
namespace {

bool status_is_pushed(std::string_view status) {
  static constexpr std::array<std::string_view, 6> kPushed = {"done", "review", "failed", "vetoed", "blocked", "cancelled"};
  return std::find(kPushed.begin(), kPushed.end(), status) != kPushed.end();
}

bool is_closed(std::string_view status) { return status == "cancelled" || status == "failed" || status == "done"; }

void push_to_notifying_channels(const agent_org::OrgDefinition& org, std::string_view thread_name,
                                const std::string& text, const NoticeLauncher& launch) {
  for (const auto& channel : org.channels) {
    if (!channel.notify) continue;
    for (const auto& source : channel.im_sources) launch(thread_name, source, text);
  }
}

}  // namespace

void launch_notice_thread(std::string_view thread_name, std::string source, std::string text) {
  try {
    // Counted like the session drivers, so the process does not free what the send uses at exit.
    std::thread([counted = session::CountedThread(), name = std::string(thread_name), source = std::move(source),
                 text = std::move(text)] {
      base::name_this_thread(name);
      deliver_team_notice(source, text);
    }).detach();
  } catch (const std::exception&) {
    // A delivery that cannot start is skipped: the room log already holds the notice.
  }
}

void deliver_team_notice(std::string_view source, std::string_view text) {
  if (!remote::send_to_remote_source(source, text))
    log::warn("ai.team_im", fmt::format("团队通知未送达（渠道不支持或未配置）: {}", source));
}

void notify_team_room(const std::filesystem::path& project_root, std::string_view org_id,
                      const agent_org::WorkItem& item, std::string_view action, const NoticeLauncher& launch) {
  const auto org = agent_org::resolve_current_org(project_root, org_id);
  if (!org) return;
  const std::string text = clip_room_text(format_work_item_notice(org->id, item, action));
  (void)append_room_event(project_root, org->id, agent_org::work_item_room_key(item), "status", "system", text,
                          item.id);
  if (action == "status" && !status_is_pushed(item.status)) return;
  push_to_notifying_channels(*org, "team-im-notify", text, launch);
}

void notify_dependents_ready(const std::filesystem::path& project_root, std::string_view org_id,
                             const agent_org::WorkItem& item, const NoticeLauncher& launch) {
  const auto org = agent_org::resolve_current_org(project_root, org_id);
  if (!org) return;
  const auto items = agent_org::list_org_state_entries(project_root, *org);
  if (!items) return;
  const std::span<const agent_org::WorkItem> finished(&item, 1);
  for (const auto& other : *items) {
    if (other.id == item.id || is_closed(other.status)) continue;
    if (agent_org::dependency_ids(other.depends_on, finished).empty()) continue;
    const std::string room = agent_org::work_item_room_key(other);
    const std::string text = clip_room_text(
        fmt::format("🔔 [{}/{}] 依赖 {} 已完成（{}），可继续推进", org->id, room, item.id, item.title));
    (void)append_room_event(project_root, org->id, room, "dependency_ready", "system", text, other.id);
    // The channels as they stand now: the definition may have changed while the items were read.
    const auto current = agent_org::resolve_current_org(project_root, org->id);
    if (current) push_to_notifying_channels(*current, "team-im-dependency", text, launch);
  }
}

void install_team_notices() {
  agent_org::install_work_item_notices({
      .notify_team_room =
          [](const std::filesystem::path& project_root, std::string_view org_id, const agent_org::WorkItem& item,
             std::string_view kind) { notify_team_room(project_root, org_id, item, kind); },
      .notify_dependents_ready =
          [](const std::filesystem::path& project_root, std::string_view org_id, const agent_org::WorkItem& item) {
            notify_dependents_ready(project_root, org_id, item);
          },
  });
}

}  // namespace zelt::team_im
