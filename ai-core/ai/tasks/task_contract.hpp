// The task contract of a session: what the work must achieve, the criteria that show it done, the
// paths it may and may not touch, how often it may try again and when it must stop. Kept with the
// conversation and shown to the model. Every key of these records may be missing (it then takes
// the record default below) and every key is always written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record/record.hpp"

namespace zelt::tasks {

struct AcceptanceCriterion {
  std::string id;
  std::string description;
  std::string evidence_kind;
  std::optional<std::string> command;
  bool operator==(const AcceptanceCriterion&) const = default;
};

constexpr auto record_fields(record::of<AcceptanceCriterion>) {
  using R = AcceptanceCriterion;
  using record::field;
  return record::describe<R>("AcceptanceCriterion", record::defaults, field("id", &R::id),
                             field("description", &R::description), field("evidence_kind", &R::evidence_kind),
                             field("command", &R::command, record::default_value));
}
ZELT_RECORD_CODEC_DECLARE(AcceptanceCriterion);

struct TaskConstraints {
  std::vector<std::string> allowed_paths;
  std::vector<std::string> non_goals;
  std::vector<std::string> forbidden;
  bool operator==(const TaskConstraints&) const = default;
};

constexpr auto record_fields(record::of<TaskConstraints>) {
  using R = TaskConstraints;
  using record::field;
  return record::describe<R>("TaskConstraints", record::defaults, field("allowed_paths", &R::allowed_paths),
                             field("non_goals", &R::non_goals), field("forbidden", &R::forbidden));
}
ZELT_RECORD_CODEC_DECLARE(TaskConstraints);

struct IterationPolicy {
  std::uint32_t max_attempts = 2;
  std::uint32_t max_verify_retries = 1;
  std::string on_failure = "ask";
  bool operator==(const IterationPolicy&) const = default;
};

constexpr auto record_fields(record::of<IterationPolicy>) {
  using R = IterationPolicy;
  using record::field;
  return record::describe<R>("IterationPolicy", record::defaults, field("max_attempts", &R::max_attempts),
                             field("max_verify_retries", &R::max_verify_retries), field("on_failure", &R::on_failure));
}
ZELT_RECORD_CODEC_DECLARE(IterationPolicy);

// A condition left out stops the work: every flag defaults to true.
struct StopConditions {
  bool needs_user = true;
  bool blocked = true;
  bool budget_exhausted = true;
  bool operator==(const StopConditions&) const = default;
};

constexpr auto record_fields(record::of<StopConditions>) {
  using R = StopConditions;
  using record::field;
  return record::describe<R>("StopConditions", record::defaults, field("needs_user", &R::needs_user),
                             field("blocked", &R::blocked), field("budget_exhausted", &R::budget_exhausted));
}
ZELT_RECORD_CODEC_DECLARE(StopConditions);

struct TaskContract {
  std::string id;
  std::string scope;
  std::string goal;
  std::vector<AcceptanceCriterion> acceptance;
  TaskConstraints constraints;
  IterationPolicy iteration_policy;
  StopConditions stop_conditions;
  std::uint32_t version = 0;
  // "user", "plan", "auto" or another approver; absent while the contract waits for approval.
  std::optional<std::string> approved_by;
  std::int64_t updated_at = 0;
  std::string source;
  bool operator==(const TaskContract&) const = default;
};

constexpr auto record_fields(record::of<TaskContract>) {
  using R = TaskContract;
  using record::field;
  return record::describe<R>(
      "TaskContract", record::defaults, field("id", &R::id), field("scope", &R::scope), field("goal", &R::goal),
      field("acceptance", &R::acceptance), field("constraints", &R::constraints),
      field("iteration_policy", &R::iteration_policy), field("stop_conditions", &R::stop_conditions),
      field("version", &R::version), field("approved_by", &R::approved_by, record::default_value),
      field("updated_at", &R::updated_at), field("source", &R::source));
}
ZELT_RECORD_CODEC_DECLARE(TaskContract);

}  // namespace zelt::tasks
