#include "ai/tasks/task_trigger_text.hpp"

#include <fmt/format.h>

#include "base/record/debug_form.hpp"

namespace zelt::tasks {

std::string task_trigger_text(const TaskTrigger& trigger) { return record::debug_form(trigger); }

std::string describe_task_triggers(const std::vector<TaskTrigger>& triggers) {
  std::string out;
  for (const TaskTrigger& trigger : triggers) {
    if (const auto* hook = std::get_if<task_trigger::Webhook>(&trigger)) {
      out += fmt::format("\nWebhook: POST /api/tasks/triggers/{}\nSecret 请求头: X-Webhook-Secret: {}", hook->id,
                         hook->secret);
    } else if (const auto* check = std::get_if<task_trigger::HealthCheck>(&trigger)) {
      out += fmt::format("\n健康检查: {}（每 {}s，连续失败 {} 次触发）", check->url, check->interval_secs,
                         check->failure_threshold);
    } else if (const auto* watch = std::get_if<task_trigger::Watch>(&trigger)) {
      out += fmt::format("\nWatch: {}（probe={}，间隔 {}s，自动修复={}）", watch->id,
                         record::debug_form(watch->definition.probe), watch->definition.interval_secs,
                         watch->definition.on_issue.auto_fix_enabled);
    }
  }
  return out;
}

}  // namespace zelt::tasks
