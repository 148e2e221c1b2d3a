// What one attempt of a scheduled run and the whole run produce; the run thread turns it into the
// task's `TaskResult` (without the two tool lists). A run never fails towards its caller: every
// failure is an outcome with `success` false and the text in `output` and `error`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/task_result.hpp"

namespace zelt::scheduled_task {

struct TaskRunOutcome {
  std::string output;                       // the report, or the failure text shown to the user
  std::vector<std::string> tools_used;      // calls the run executed on its own
  std::vector<std::string> tools_rejected;  // one entry per refused, pushed or queued call
  std::optional<std::string> error;         // absent on success
  std::uint64_t duration_ms = 0;
  double cost_usd = 0.0;
  std::uint32_t attempt = 0;  // from 1; 0 when no attempt ran
  std::uint32_t prompt_tokens = 0;
  std::uint32_t completion_tokens = 0;
  std::uint32_t total_tokens = 0;
  bool success = false;
  bool digest_emailed = false;
  bool waiting_approval = false;  // approval requests went to the source chat
};

// A failed outcome whose output and error are both `text`.
TaskRunOutcome failed_outcome(std::string text, std::uint32_t attempt = 0);

// "任务已取消" / "Task cancelled".
TaskRunOutcome cancelled_outcome(bool english, std::uint32_t attempt, std::uint64_t duration_ms);

// The outcome of a run or worker whose work threw: "任务执行线程 panic: {text}", error
// "执行线程 panic: {text}".
TaskRunOutcome panic_outcome(std::string_view panic_text);

// The task's result of `outcome`, stamped `completed_at`.
tasks::TaskResult task_result_of(const TaskRunOutcome& outcome, std::int64_t completed_at);

}  // namespace zelt::scheduled_task
