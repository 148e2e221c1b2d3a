#include "ai/scheduled_task/task_run_outcome.hpp"

#include <utility>

#include <fmt/format.h>

namespace zelt::scheduled_task {

TaskRunOutcome failed_outcome(std::string text, std::uint32_t attempt) {
  TaskRunOutcome outcome;
  outcome.error = text;
  outcome.output = std::move(text);
  outcome.attempt = attempt;
  return outcome;
}

TaskRunOutcome cancelled_outcome(bool english, std::uint32_t attempt, std::uint64_t duration_ms) {
  TaskRunOutcome outcome = failed_outcome(english ? "Task cancelled" : "任务已取消", attempt);
  outcome.duration_ms = duration_ms;
  return outcome;
}

TaskRunOutcome panic_outcome(std::string_view panic_text) {
  TaskRunOutcome outcome;
  outcome.output = fmt::format("任务执行线程 panic: {}", panic_text);
  outcome.error = fmt::format("执行线程 panic: {}", panic_text);
  return outcome;
}

tasks::TaskResult task_result_of(const TaskRunOutcome& outcome, std::int64_t completed_at) {
  tasks::TaskResult result;
  result.completed_at = completed_at;
  result.output = outcome.output;
  result.success = outcome.success;
  result.duration_ms = outcome.duration_ms;
  result.attempt = outcome.attempt;
  result.error = outcome.error;
  result.digest_emailed = outcome.digest_emailed;
  result.waiting_approval = outcome.waiting_approval;
  result.prompt_tokens = outcome.prompt_tokens;
  result.completion_tokens = outcome.completion_tokens;
  result.total_tokens = outcome.total_tokens;
  result.cost_usd = outcome.cost_usd;
  return result;
}

}  // namespace zelt::scheduled_task
