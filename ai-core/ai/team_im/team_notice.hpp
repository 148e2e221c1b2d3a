// The notices of work items pushed into their team rooms and on to the chats of the
// organisation's notifying channels: the item's own notice after a change and, when it is done,
// the notice to each item that waited for it. The texts are written to the room log first; each
// chat gets its copy on a thread of its own, so the work item's operation never waits on a chat.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "ai/agent_org/work_item.hpp"

namespace zelt::team_im {

// Starts the delivery of `text` to chat `source` on a thread named `thread_name`.
using NoticeLauncher = std::function<void(std::string_view thread_name, std::string source, std::string text)>;

// The launcher of the running program: a detached thread, counted with the session drivers
// (session::CountedThread), that runs deliver_team_notice; a thread that cannot be started is
// passed over without a word.
void launch_notice_thread(std::string_view thread_name, std::string source, std::string text);

// Sends `text` to `source` through the chat adapters; when nothing was delivered, the WARN (target
// `ai.team_im`) "团队通知未送达（渠道不支持或未配置）: {source}". No retry. Blocks its thread.
void deliver_team_notice(std::string_view source, std::string_view text);

// Appends the item's notice line (masked and cut) as a `status` event by `system` to the item's
// room, then, unless the action is "status" for an item whose status is not done, review, failed,
// vetoed, blocked or cancelled, launches one "team-im-notify" delivery per source of every
// notifying channel. Nothing when the organisation does not load. The caller's thread.
void notify_team_room(const std::filesystem::path& project_root, std::string_view org_id,
                      const agent_org::WorkItem& item, std::string_view action,
                      const NoticeLauncher& launch = launch_notice_thread);

// For an item that has just become done: each other open item (not cancelled, failed or done)
// whose `depends_on` names it gets "🔔 [{org}/{room key}] 依赖 {id} 已完成（{title}），可继续推进" as a
// `dependency_ready` event in its room and one "team-im-dependency" delivery per source of every
// notifying channel. Nothing when the organisation or its items do not load.
void notify_dependents_ready(const std::filesystem::path& project_root, std::string_view org_id,
                             const agent_org::WorkItem& item, const NoticeLauncher& launch = launch_notice_thread);

// Makes the two notices the work items' notice slot. Call once at start-up.
void install_team_notices();

}  // namespace zelt::team_im
