#include "ai/team_im/chat_approval.hpp"

#include <algorithm>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "ai/config/ai_config.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/remote/source_send.hpp"
#include "ai/scheduled_task/pending_call_settlement.hpp"
#include "ai/scheduled_task/pending_confirm_approval.hpp"
#include "ai/session/session_handle.hpp"
#include "ai/tasks/task_confirm_queue.hpp"
#include "ai/team_im/team_room_message.hpp"

namespace zelt::team_im {
namespace {

bool lists_source(const tasks::PendingTaskToolConfirm& entry, std::string_view source) {
  return std::find(entry.approval_sources.begin(), entry.approval_sources.end(), source) !=
         entry.approval_sources.end();
}

}  // namespace

std::vector<tasks::PendingTaskToolConfirm> list_chat_pending_confirms(std::string_view source,
                                                                      const base::WallClock& clock) {
  auto entries = tasks::list_pending_confirms(std::numeric_limits<std::size_t>::max(), clock);
  std::erase_if(entries, [&](const tasks::PendingTaskToolConfirm& entry) { return !lists_source(entry, source); });
  return entries;
}

std::optional<tasks::PendingTaskToolConfirm> find_approvable_confirm(std::string_view id, std::string_view source,
                                                                     const base::WallClock& clock) {
  auto entry = tasks::find_pending_confirm(id);
  if (!entry || !lists_source(*entry, source)) return std::nullopt;
  if (!tasks::pending_confirm_is_live(*entry, static_cast<std::int64_t>(base::unix_secs_at(clock()))))
    return std::nullopt;
  return entry;
}

ChatApprovalRoad chat_approval_road() {
  return {.send = [](std::string_view source, std::string_view text) { return remote::send_to_remote_source(source, text); },
          .load_config = [] { return config_store::current_ai_config(); }};
}

std::string chat_approval_failure(const tasks::PendingTaskToolConfirm& entry, std::string_view error) {
  return fmt::format("⚠️ 批准任务「{}」的工具 `{}` 失败：{}", entry.task_name, entry.tool_name, error);
}

void run_chat_approval(const tasks::PendingTaskToolConfirm& entry, std::string_view source,
                       const ChatApprovalRoad& road) {
  const auto result = scheduled_task::confirm_pending_task(entry.id);
  const std::string report =
      result ? fmt::format("✅ 已批准任务「{}」的工具 `{}`。\n{}", entry.task_name, entry.tool_name, *result)
             : chat_approval_failure(entry, result.error().message);
  (void)road.send(source, report);
  record_task_approval_event(road.load_config(), source, report);
}

bool start_chat_approval(const tasks::PendingTaskToolConfirm& entry, std::string source) {
  try {
    // Counted before the thread exists, so an exit that starts now already waits for it.
    std::thread([counted = session::CountedThread(), entry, source = std::move(source)] {
      run_chat_approval(entry, source);
    }).detach();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void install_approval_card_sender() {
  scheduled_task::install_remote_source_sender([](std::string_view source, std::string_view text) -> Result<void> {
    if (remote::send_to_remote_source(source, text)) return {};
    return std::unexpected(Error("授权卡未送达（渠道不支持、未配置或发送失败）"));
  });
}

}  // namespace zelt::team_im
