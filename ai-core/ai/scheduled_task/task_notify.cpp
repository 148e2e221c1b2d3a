#include "ai/scheduled_task/task_notify.hpp"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "ai/config_store/config_store.hpp"
#include "ai/provider/managed/managed_ai.hpp"
#include "ai/scheduled_task/reply_text_checks.hpp"
#include "ai/tasks/notification_entry.hpp"
#include "base/text_ellipsis.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "mail/email_settings_check.hpp"

namespace zelt::scheduled_task {

namespace {

constexpr std::string_view kTaskNotifyLog = "ai.tasks";

// The first id of a configured channel list, cut at its first ";" or ",".
std::string first_listed_channel(std::string_view list) {
  return base::trimmed_unicode_space(list.substr(0, list.find_first_of(";,")));
}

// The channel's target, or the reason it cannot be queued.
struct ChannelTarget {
  std::string target;
  std::string reason;
  bool skip = false;  // skipped on purpose, already logged
};

ChannelTarget channel_target(const tasks::AiTask& task, const config::AiConfig& config,
                             const tasks::TaskResult& result, tasks::NotifyChannel channel) {
  const std::string target = base::trimmed_unicode_space(task.notify_target.value_or(""));
  const auto& remote = config.remote;
  switch (channel) {
    case tasks::NotifyChannel::Telegram:
      if (base::trim_unicode_space(remote.telegram_bot_token).empty()) return {"", "Telegram Bot Token 未配置"};
      if (target.empty()) return {"", "未配置 Telegram chat_id（notify_target）"};
      return {target, ""};
    case tasks::NotifyChannel::Discord: {
      if (base::trim_unicode_space(remote.discord_bot_token).empty()) return {"", "Discord Bot Token 未配置"};
      std::string id = target.empty() ? first_listed_channel(remote.discord_channel_ids) : target;
      if (id.empty()) return {"", "未配置 Discord 频道 ID"};
      return {std::move(id), ""};
    }
    default:
      break;
  }
  if (result.digest_emailed) {
    log::info(kTaskNotifyLog, fmt::format("任务「{}」已通过 send_email 发信，跳过状态通知邮件", task.name));
    return {"", "", true};
  }
  if (result.success && !is_substantive_reply(result.output)) {
    log::info(kTaskNotifyLog, fmt::format("任务「{}」输出无实质报告正文，跳过通知邮件", task.name));
    return {"", "", true};
  }
  if (auto refused = mail::validate_smtp_settings(config.email, config_store::smtp_password_plain(config)))
    return {"", "SMTP 未就绪: " + *refused};
  if (target.find('@') == std::string::npos) return {"", "notify_target 需为有效邮箱"};
  return {target, ""};
}

struct ResultRecorderSlot {
  std::mutex mu;
  TaskResultRoomRecorder recorder;  // guarded by mu
};

ResultRecorderSlot& result_recorder_slot() {
  // Never destroyed: a task run may finish while the process exits.
  static auto* slot = new ResultRecorderSlot;
  return *slot;
}

void record_result_in_room(const config::AiConfig& config, std::string_view chat, std::string_view text) {
  TaskResultRoomRecorder recorder;
  {
    std::lock_guard lock(result_recorder_slot().mu);
    recorder = result_recorder_slot().recorder;
  }
  if (recorder) recorder(config, fmt::format("telegram:{}", chat), text);
}

}  // namespace

void install_task_result_room_recorder(TaskResultRoomRecorder recorder) {
  std::lock_guard lock(result_recorder_slot().mu);
  result_recorder_slot().recorder = std::move(recorder);
}

std::optional<std::string> notify_task_finished(const tasks::AiTask& task, const config::AiConfig& config,
                                                const tasks::TaskResult& result,
                                                const tasks::NotificationEnqueue& enqueue) {
  if (result.waiting_approval) return std::nullopt;
  const std::int64_t completed =
      result.completed_at >= 1 ? result.completed_at : static_cast<std::int64_t>(base::unix_now_secs());
  const bool english = config.prompt_language == config::PromptLanguage::En;
  const std::string err = result.error.value_or(english ? "Unknown error" : "未知错误");

  std::optional<std::string> note;
  std::optional<bool> message_english;  // the language of the queued messages, read once
  for (const tasks::NotifyChannel channel : task.notify) {
    if (channel == tasks::NotifyChannel::StatusBar) {
      const std::string cut = base::truncate_with_ellipsis(err, 200);
      note = result.success ? (english ? fmt::format("Scheduled task \"{}\" completed", task.name)
                                       : fmt::format("定时任务「{}」已完成", task.name))
                            : (english ? fmt::format("Scheduled task \"{}\" failed: {}", task.name, cut)
                                       : fmt::format("定时任务「{}」失败: {}", task.name, cut));
      continue;
    }
    if (channel == tasks::NotifyChannel::Log) {
      log::info(kTaskNotifyLog, fmt::format("「{}」{} — {}", task.name, result.success ? "成功" : "失败",
                                     base::truncate_with_ellipsis(result.output, 200)));
      continue;
    }
    const ChannelTarget target = channel_target(task, config, result, channel);
    if (target.skip) continue;
    if (!target.reason.empty()) {
      log::warn(kTaskNotifyLog, fmt::format("任务「{}」通知未入队（{}）: {}", task.name, tasks::notify_channel_name(channel),
                                     target.reason));
      continue;
    }
    if (!message_english) {
      const auto managed = provider::managed_ai().managed_language();
      message_english = managed ? *managed == "en" : english;
    }
    const bool en = *message_english;
    const std::string_view status = en ? (result.success ? "succeeded" : "failed") : (result.success ? "成功" : "失败");
    std::string title = en ? fmt::format("Scheduled task \"{}\" {}", task.name, status)
                           : fmt::format("定时任务「{}」{}", task.name, status);
    std::string body;
    if (result.error && !base::trim_unicode_space(*result.error).empty())
      body = fmt::format("{}{}\n", en ? "Error: " : "错误: ", *result.error);
    const auto when = base::WallTime(std::chrono::seconds(completed));
    body += fmt::format("{}{}\n\n{}", en ? "Time: " : "时间: ", base::local_time_text(when, "%Y-%m-%d %H:%M:%S"),
                        base::truncate_with_ellipsis(result.output, 3500));
    tasks::NotificationRequest request = tasks::new_notification_request(channel, std::move(title), std::move(body));
    request.target = target.target;
    request.severity = result.success ? tasks::NotificationSeverity::Info : tasks::NotificationSeverity::Warning;
    request.dedupe_key =
        fmt::format("task:{}:{}:{}:{}", task.id, completed, result.attempt, tasks::notify_channel_name(channel));
    tasks::set_notification_task(request, task.id, task.name);
    tasks::apply_notification_policy(request, task.notify_policy);
    if (!enqueue) continue;
    if (auto queued = enqueue(request); !queued) {
      log::warn(kTaskNotifyLog, fmt::format("任务「{}」通知入队失败: {}", task.name, queued.error().message));
    } else if (channel == tasks::NotifyChannel::Telegram) {
      // The chat's team room keeps the report the chat is sent.
      record_result_in_room(config, target.target, fmt::format("{}\n\n{}", request.title, request.body));
    }
  }
  return note;
}

}  // namespace zelt::scheduled_task
