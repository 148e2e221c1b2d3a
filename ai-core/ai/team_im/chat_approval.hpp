// The approvals of unattended task calls from chats: which waiting calls a chat may see and
// approve, and the worker that runs an approved call and reports back to the chat and its team
// room. A call waits in the task confirmation queue (tasks/task_confirm_queue.hpp) with the chat
// sources whose approval counts; a chat sees only the live calls that list it exactly.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/pending_task_tool_confirm.hpp"
#include "base/time.hpp"

namespace zelt::config {
struct AiConfig;
}

namespace zelt::team_im {

// The live queued calls whose `approval_sources` hold `source` exactly, newest `created_at`
// first; a missing or unreadable queue lists none. Reads without the queue's lock. Any thread.
std::vector<tasks::PendingTaskToolConfirm> list_chat_pending_confirms(
    std::string_view source, const base::WallClock& clock = base::system_wall_clock());

// The queued call `id` when it is live and `source` may approve it; it stays queued (the worker
// takes it out when it runs it). Any thread.
std::optional<tasks::PendingTaskToolConfirm> find_approvable_confirm(
    std::string_view id, std::string_view source, const base::WallClock& clock = base::system_wall_clock());

// What the worker reaches outside itself: the chat send and the configuration of the moment.
struct ChatApprovalRoad {
  std::function<bool(std::string_view source, std::string_view text)> send;
  std::function<config::AiConfig()> load_config;
};
// The program's road: remote::send_to_remote_source and the configuration store.
ChatApprovalRoad chat_approval_road();

// Runs the approved call `entry` (scheduled_task::confirm_pending_task: the tool runs and the task
// resumes), sends "✅ 已批准任务「{task}」的工具 `{tool}`。\n{result}" or "⚠️ 批准任务「{task}」的工具
// `{tool}` 失败：{error}" to `source`, and records that text as a `task_approval` event in the
// chat's team room (nothing when the configuration names no project or the chat has no route).
// A failed send or room write is not reported. Blocks its thread for as long as the tool runs.
void run_chat_approval(const tasks::PendingTaskToolConfirm& entry, std::string_view source,
                       const ChatApprovalRoad& road = chat_approval_road());

// The failure report of the worker: what run_chat_approval sends for `error`.
std::string chat_approval_failure(const tasks::PendingTaskToolConfirm& entry, std::string_view error);

// Starts run_chat_approval on a detached thread of its own, counted among the threads the
// process waits for at exit (session::CountedThread). False when no thread could be started.
using ChatApprovalLauncher = std::function<bool(const tasks::PendingTaskToolConfirm& entry, std::string source)>;
bool start_chat_approval(const tasks::PendingTaskToolConfirm& entry, std::string source);

// Makes remote::send_to_remote_source the road of the task runner's approval cards (the cards
// that tell a chat to answer "/approve <id>" or "/deny <id>"), keeping its WARN for a card that
// did not go out. Call once at start-up.
void install_approval_card_sender();

}  // namespace zelt::team_im
