#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/automation/draft_creation.hpp"
#include "ai/scheduled_task/task_tools.hpp"
#include "ai/tasks/approval_source.hpp"
#include "ai/tasks/new_task_spec.hpp"
#include "ai/tasks/notification_policy.hpp"
#include "ai/tasks/schedule_time.hpp"
#include "ai/tasks/task_store.hpp"
#include "ai/tasks/task_trigger_text.hpp"
#include "ai/tasks/watch_spec.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"
#include "base/record/record.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"

namespace zelt::scheduled_task {
namespace {

using nlohmann::json;
using tasks::NotifyChannel;

// The trimmed text `key`, or none when it is missing, of another type or blank.
std::optional<std::string> schedule_tool_text(const json& arguments, std::string_view key) {
  auto text = tools::optional_str_arg(arguments, key);
  if (!text) return std::nullopt;
  return base::trimmed_unless_blank(*text);
}

std::uint64_t schedule_tool_clamp(std::optional<std::uint64_t> value, std::uint64_t fallback, std::uint64_t low,
                                  std::uint64_t high) {
  return std::clamp(value.value_or(fallback), low, high);
}

// An array's string elements, or a text split at "," and "，"; each trimmed, empty ones dropped.
std::vector<std::string> schedule_tool_list(const json& arguments, std::string_view key, bool text_too = true) {
  std::vector<std::string> out;
  if (!arguments.is_object()) return out;
  const auto it = arguments.find(key);
  if (it == arguments.end()) return out;
  const auto add = [&out](std::string_view chunk) {
    std::string trimmed = base::trimmed_unicode_space(chunk);
    if (!trimmed.empty()) out.push_back(std::move(trimmed));
  };
  if (it->is_array()) {
    for (const json& element : *it)
      if (element.is_string()) add(element.get_ref<const std::string&>());
  } else if (text_too && it->is_string()) {
    std::string text = it->get<std::string>();
    for (std::size_t at = text.find("，"); at != std::string::npos; at = text.find("，", at)) text.replace(at, 3, ",");
    std::size_t start = 0;
    for (std::size_t comma = text.find(','); ; comma = text.find(',', start)) {
      add(std::string_view(text).substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return out;
}

Result<std::vector<NotifyChannel>> schedule_tool_channels(const json& arguments, std::string_view key,
                                                          std::string_view kind) {
  std::vector<NotifyChannel> channels;
  for (const std::string& name : schedule_tool_list(arguments, key)) {
    const auto channel = parse_notify_channel_alias(name);
    if (!channel)
      return std::unexpected(Error::format("未知{}渠道 `{}`（status_bar/log/telegram/discord/email）", kind, name));
    if (std::find(channels.begin(), channels.end(), *channel) == channels.end()) channels.push_back(*channel);
  }
  return channels;
}

// 32 lower-case hexadecimal digits of a random v4 UUID.
std::string schedule_tool_hex_id() {
  std::string id = base::uuid_v4();
  std::erase(id, '-');
  return id;
}

// `once_at` as Unix seconds; none when it counts as absent.
Result<std::optional<std::int64_t>> schedule_tool_once_at(const json& arguments) {
  if (!arguments.is_object()) return std::nullopt;
  const auto it = arguments.find("once_at");
  if (it == arguments.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (!it->is_string()) return std::nullopt;
  const std::string text = base::trimmed_unicode_space(it->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  auto at = tasks::once_at_from_text(text);
  if (!at) return std::unexpected(at.error());
  return *at;
}

Result<tasks::TaskSchedule> schedule_tool_schedule(const json& arguments, std::uint32_t interval,
                                                   const std::optional<std::string>& timezone) {
  namespace s = tasks::task_schedule;
  auto once = schedule_tool_once_at(arguments);
  if (!once) return std::unexpected(once.error());
  if (*once) return tasks::TaskSchedule{s::Once{**once, timezone}};
  if (const auto cron = tools::optional_str_arg(arguments, "cron"))
    return tasks::TaskSchedule{s::Cron{tasks::normalize_cron_expr(*cron), timezone}};
  const auto weekday = tools::optional_count_arg(arguments, "weekly_weekday");
  const auto hour = tools::optional_count_arg(arguments, "daily_hour");
  const auto minute = static_cast<std::uint8_t>(std::min<std::uint64_t>(
      tools::optional_count_arg(arguments, "daily_minute").value_or(0), 59));
  if (hour) {
    const auto h = static_cast<std::uint8_t>(std::min<std::uint64_t>(*hour, 23));
    if (weekday)
      return tasks::TaskSchedule{s::Weekly{static_cast<std::uint8_t>(std::min<std::uint64_t>(*weekday, 6)), h, minute,
                                           timezone}};
    return tasks::TaskSchedule{s::Daily{h, minute, timezone}};
  }
  return tasks::TaskSchedule{s::Interval{interval}};
}

Result<std::vector<tasks::TaskTrigger>> schedule_tool_triggers(const json& arguments) {
  std::vector<tasks::TaskTrigger> triggers;
  if (tools::true_flag_arg(arguments, "webhook"))
    triggers.push_back(tasks::TaskTrigger{
        tasks::task_trigger::Webhook{schedule_tool_hex_id(), schedule_tool_hex_id() + schedule_tool_hex_id(), {}, {}}});
  if (const auto url = schedule_tool_text(arguments, "health_check_url")) {
    if (!url->starts_with("http://") && !url->starts_with("https://"))
      return std::unexpected(Error("health_check_url 需以 http:// 或 https:// 开头"));
    tasks::task_trigger::HealthCheck check;
    check.url = *url;
    check.interval_secs = schedule_tool_clamp(tools::optional_count_arg(arguments, "health_check_interval_secs"), 120, 5, 86400);
    check.failure_threshold = static_cast<std::uint32_t>(
        schedule_tool_clamp(tools::optional_count_arg(arguments, "health_check_failure_threshold"), 2, 1, 100));
    check.cooldown_secs = schedule_tool_clamp(tools::optional_count_arg(arguments, "health_check_cooldown_secs"), 300, 0, 86400);
    check.timeout_secs = 10;
    triggers.push_back(tasks::TaskTrigger{std::move(check)});
  }
  if (arguments.is_object() && arguments.contains("watch")) {
    auto definition = tasks::watch_spec_from_value(arguments.at("watch"));
    if (!definition) return std::unexpected(Error(tasks::watch_error_text(definition.error())));
    std::string id = schedule_tool_text(arguments, "watch_id").value_or("watch-" + schedule_tool_hex_id());
    triggers.push_back(tasks::TaskTrigger{tasks::task_trigger::Watch{std::move(id), std::move(*definition), {}, {}}});
  }
  return triggers;
}

}  // namespace

std::optional<NotifyChannel> parse_notify_channel_alias(std::string_view text) {
  std::string word = base::trimmed_unicode_space(text);
  for (char& c : word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (word == "status" || word == "statusbar" || word == "status_bar") return NotifyChannel::StatusBar;
  if (word == "log") return NotifyChannel::Log;
  if (word == "tg" || word == "telegram") return NotifyChannel::Telegram;
  if (word == "discord") return NotifyChannel::Discord;
  if (word == "mail" || word == "email") return NotifyChannel::Email;
  return std::nullopt;
}

Result<std::string> schedule_ai_task(const config::AiConfig& config, std::string_view agent_id,
                                     const json& arguments) {
  const auto name = tools::optional_str_arg(arguments, "name");
  if (!name) return std::unexpected(Error("缺少 `name`"));
  const auto workflow_id = schedule_tool_text(arguments, "workflow_id");
  const std::string prompt = base::trimmed_unicode_space(tools::optional_str_arg(arguments, "prompt").value_or(""));
  if (!workflow_id && prompt.empty()) return std::unexpected(Error("需要 `prompt` 或 `workflow_id`"));

  const auto interval = static_cast<std::uint32_t>(
      std::max<std::uint64_t>(tools::optional_count_arg(arguments, "interval_minutes").value_or(60) & 0xffffffffu, 5));
  const auto timezone = schedule_tool_text(arguments, "timezone");
  auto schedule = schedule_tool_schedule(arguments, interval, timezone);
  if (!schedule) return std::unexpected(schedule.error());

  tasks::NewTaskSpec wanted;
  wanted.name = base::trimmed_unicode_space(*name);
  if (wanted.name.empty()) return std::unexpected(Error("name 不能为空"));
  if (arguments.contains("budget")) {
    auto budget = tasks::task_budget_from_value(arguments.at("budget"));
    if (!budget) return std::unexpected(Error::format("budget 无效: {}", budget.error().message));
    wanted.budget = std::move(*budget);
  }
  auto notify = schedule_tool_channels(arguments, "notify", "通知");
  if (!notify) return std::unexpected(notify.error());
  if (notify->empty()) notify->push_back(NotifyChannel::StatusBar);
  auto escalate_to = schedule_tool_channels(arguments, "escalate_to", "升级");
  if (!escalate_to) return std::unexpected(escalate_to.error());
  if (arguments.contains("notify_policy")) {
    auto policy = record::from_json<tasks::NotificationPolicy>(arguments.at("notify_policy"));
    if (!policy) return std::unexpected(Error(tasks::notify_policy_error_text(policy.error())));
    wanted.notify_policy = std::move(*policy);
  } else {
    wanted.notify_policy.ack_required = tools::true_flag_arg(arguments, "ack_required");
    wanted.notify_policy.escalate_after_secs =
        std::min<std::uint64_t>(tools::optional_count_arg(arguments, "escalate_after_secs").value_or(0), 604800);
    wanted.notify_policy.escalate_to = *escalate_to;
    wanted.notify_policy.max_attempts = static_cast<std::uint32_t>(
        schedule_tool_clamp(tools::optional_count_arg(arguments, "notify_max_attempts"), 5, 1, 20));
  }
  auto triggers = schedule_tool_triggers(arguments);
  if (!triggers) return std::unexpected(triggers.error());

  wanted.agent_id = tools::optional_str_arg(arguments, "agent_id").value_or(std::string(agent_id));
  wanted.prompt = prompt;
  wanted.interval_minutes = interval;
  wanted.schedule = *schedule;
  wanted.run_on_create = false;
  wanted.catch_up = tasks::CatchUpPolicy::Skip;
  wanted.notify = std::move(*notify);
  wanted.notify_target = schedule_tool_text(arguments, "notify_target");
  wanted.triggers = std::move(*triggers);
  wanted.max_retries = 2;
  wanted.timeout_secs = 900;
  wanted.run_policy.tool_allowlist = schedule_tool_list(arguments, "allow_tools", false);
  wanted.run_policy.approval_source = tasks::current_approval_source();
  wanted.on_success = schedule_tool_list(arguments, "on_success");
  wanted.on_failure = schedule_tool_list(arguments, "on_failure");
  wanted.depends_on = schedule_tool_list(arguments, "depends_on");
  wanted.inject_upstream_output = arguments.contains("inject_upstream")
                                      ? tools::true_flag_arg(arguments, "inject_upstream")
                                      : tools::true_flag_arg(arguments, "inject_upstream_output");
  wanted.workflow_id = workflow_id;
  wanted.automation_source = "manual";
  const auto priority = tools::optional_str_arg(arguments, "priority");
  wanted.priority = priority == "low"    ? tasks::TaskPriority::Low
                    : priority == "high" ? tasks::TaskPriority::High
                                         : tasks::TaskPriority::Normal;
  wanted.preemptible = tools::flag_arg_unless_false(arguments, "preemptible");
  wanted.max_runtime_secs =
      static_cast<std::uint32_t>(tools::optional_count_arg(arguments, "max_runtime_secs").value_or(0) & 0xffffffffu);
  wanted.resources = schedule_tool_list(arguments, "resources");

  // A draft is only filed: a person approves it before any task exists.
  if (tools::true_flag_arg(arguments, "draft")) {
    auto draft = automation::create_task_draft(config, schedule_tool_text(arguments, "title"), std::string(agent_id),
                                               wanted);
    if (!draft) return std::unexpected(draft.error());
    return fmt::format(
        "✅ 自动化草稿已创建 (id: {})\n类型: 定时任务\n校验: 0 error / {} warning\n批准前不会写入 tasks.json "
        "或启用调度。\n请到桌面「设置 → 自动化 → 草稿」预览并批准。",
        draft->id, automation::draft_warning_count(*draft));
  }

  tasks::AiTaskStore store = tasks::load_task_store();
  const std::string agent = wanted.agent_id;
  auto id = tasks::create_task(store, std::move(wanted), true);
  if (!id) return std::unexpected(id.error());
  const tasks::AiTask* task = tasks::find_task_by_id(store.tasks, *id);
  const bool interval_kind = std::holds_alternative<tasks::task_schedule::Interval>(*schedule);
  return fmt::format("✅ 定时任务已创建 (id: {})\n名称: {}\n调度: {}{}\nAgent: {}{}{}\n无需重启，最多 15 秒后生效（执行方轮询加载）。",
                     *id, *name, tasks::schedule_debug_text(*schedule),
                     interval_kind ? std::string() : "\n时区: " + tasks::schedule_timezone_label(timezone), agent,
                     task && task->workflow_id ? "\nworkflow_id: " + *task->workflow_id : std::string(),
                     task ? tasks::describe_task_triggers(task->triggers) : std::string());
}

}  // namespace zelt::scheduled_task
