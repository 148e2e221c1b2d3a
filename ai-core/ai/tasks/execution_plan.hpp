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
ZELT_RECORD_CODEC_DECLARE(PlanEvidence);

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
ZELT_RECORD_CODEC_DECLARE(ExecutionPlan);

// "计划 {done}/{total} 已完成", followed by "，{failed} 失败" when steps failed.
std::string format_plan_progress(const ExecutionPlan& plan);

// A delegation that runs or waits for the session, bound to a work item.
struct BoundDelegation {
  std::string work_item_id;
  std::string delegation_id;
  bool operator==(const BoundDelegation&) const = default;
};

// One result of a plan check: the Chinese sentence and a fixed kind (active_work_item_unbound,
// missing_depends_on, overlap_paths, contract_overlap, contract_missing_producer).
struct PlanFinding {
  std::string message;
  std::string kind;
  bool operator==(const PlanFinding&) const = default;
};

// Plan operations. Each acts on the plan in place; a lookup by id takes the first step with it,
// and an id that matches no step changes no step. Completing, failing and skipping recount
// `total`, `completed` and `failed` from the steps, also when no step matched.

// Version 1, the steps, created now (0 before 1970), `total` the step count, nothing completed or
// failed whatever the steps say, no evidence.
ExecutionPlan new_execution_plan(std::vector<PlanStep> steps, std::int64_t now_secs);
// Replaces the steps, raises the version, recounts and empties the evidence; `created_at` stays.
void revise_execution_plan(ExecutionPlan& plan, std::vector<PlanStep> steps);
void mark_step_in_progress(ExecutionPlan& plan, std::uint64_t step_id);
// A given note replaces the step's note; without one the old note stays.
void complete_plan_step(ExecutionPlan& plan, std::uint64_t step_id, const std::optional<std::string>& note);
// Failed with the reason, which also becomes the note.
void fail_plan_step(ExecutionPlan& plan, std::uint64_t step_id, std::string_view reason);
void skip_plan_step(ExecutionPlan& plan, std::uint64_t step_id);

// Queries.
// The first step by id, or null.
const PlanStep* find_plan_step(const std::vector<PlanStep>& steps, std::uint64_t step_id);
// The first Pending step whose every dependency names a Completed step.
const PlanStep* first_ready_step(const ExecutionPlan& plan);
// The first open (Pending or InProgress) step bound to the trimmed work item; none for a blank one.
const PlanStep* find_open_step_for_work_item(const ExecutionPlan& plan, std::string_view work_item);
std::vector<PlanEvidence> step_evidence(const ExecutionPlan& plan, std::uint64_t step_id);
// Trimmed and without trailing slashes, the two paths are equal or one lies under the other (by
// bytes, case-sensitive; the backslash is an ordinary character). A blank path overlaps nothing.
bool paths_overlap(std::string_view a, std::string_view b);
// Each entry trimmed and stripped of trailing slashes, empty ones dropped; order and duplicates kept.
std::vector<std::string> normalize_plan_paths(const std::vector<std::string>& paths);
// Each entry trimmed and lower-cased (ASCII only), empty ones dropped, sorted, duplicates removed.
std::vector<std::string> normalize_contract_names(const std::vector<std::string>& names);
// The normalised contract names that `a` and `b` share, sorted.
std::vector<std::string> sorted_string_intersection(const std::vector<std::string>& a,
                                                    const std::vector<std::string>& b);
// A step binds a work item, declares paths or dependencies, or produces or consumes contracts.
bool plan_declares_contracts(const std::vector<PlanStep>& steps);

// Checks: they only report.
// Unbound work items, missing dependencies, overlapping paths, contract overlaps and missing
// producers, in that order (direct depends_on edges only).
std::vector<PlanFinding> validate_execution_plan(const std::vector<PlanStep>& steps,
                                                 const std::vector<BoundDelegation>& delegations);
// The messages of the delegations whose work item no step binds (the first check above).
std::vector<std::string> check_plan_delegations(const std::vector<PlanStep>& steps,
                                                const std::vector<BoundDelegation>& delegations);
// Before a delegation starts for `step`: a dependency that is missing or not Completed.
std::optional<std::string> check_step_dependencies_done(const std::vector<PlanStep>& steps, const PlanStep& step);
// Before a delegation starts for `step`: a path of it that overlaps one of the step another
// bound delegation works on.
std::optional<std::string> check_step_paths_against_delegations(const std::vector<PlanStep>& steps,
                                                                const PlanStep& step,
                                                                const std::vector<BoundDelegation>& delegations);

}  // namespace zelt::tasks
