// The execution plan of a session: its steps in order, the counts of all, completed and failed
// steps, and the evidence gathered per step; and the plan store's checks and texts that the
// session's notices use.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/plan_step.hpp"
#include "base/record/record.hpp"

namespace zelt::tasks {

// One piece of evidence that a step was done. Every key may be missing; every key is written.
struct PlanEvidence {
  std::string kind;
  std::string summary;
  std::optional<std::string> command;
  std::optional<std::int32_t> exit_code;
  std::optional<std::string> artifact;
  std::optional<std::string> checkpoint_id;
  bool operator==(const PlanEvidence&) const = default;
};

constexpr auto record_fields(record::of<PlanEvidence>) {
  using R = PlanEvidence;
  using record::field;
  return record::describe<R>(
      "PlanEvidence", record::defaults, field("kind", &R::kind), field("summary", &R::summary),
      field("command", &R::command, record::default_value), field("exit_code", &R::exit_code, record::default_value),
      field("artifact", &R::artifact, record::default_value),
      field("checkpoint_id", &R::checkpoint_id, record::default_value));
}

struct ExecutionPlan {
  std::uint32_t version = 1;
  std::vector<PlanStep> steps;
  std::int64_t created_at = 0;
  std::uint64_t total = 0;
  std::uint64_t completed = 0;
  std::uint64_t failed = 0;
  // Keyed by step_id; written as decimal keys in ascending numeric order.
  std::map<std::uint64_t, std::vector<PlanEvidence>> evidence;
  bool operator==(const ExecutionPlan&) const = default;
};

// `version` and `evidence` may be missing; the other keys are required.
constexpr auto record_fields(record::of<ExecutionPlan>) {
  using R = ExecutionPlan;
  using record::field;
  return record::describe<R>("ExecutionPlan", field("version", &R::version, record::default_value),
                             field("steps", &R::steps), field("created_at", &R::created_at),
                             field("total", &R::total), field("completed", &R::completed), field("failed", &R::failed),
                             field("evidence", &R::evidence, record::default_value));
}

// "计划 {done}/{total} 已完成", followed by "，{failed} 失败" when steps failed.
std::string format_plan_progress(const ExecutionPlan& plan);

// A delegation that runs or waits for the session, bound to a work item.
struct BoundDelegation {
  std::string work_item_id;
  std::string delegation_id;
  bool operator==(const BoundDelegation&) const = default;
};

// One warning per delegation whose work item no step of `steps` is bound to any more (code
// "active_work_item_unbound"), in the order of `delegations`.
std::vector<std::string> check_plan_delegations(const std::vector<PlanStep>& steps,
                                                const std::vector<BoundDelegation>& delegations);

}  // namespace zelt::tasks
