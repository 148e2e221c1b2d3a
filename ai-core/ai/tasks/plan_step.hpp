// The steps of an execution plan, and the lenient reader that turns the step list a model writes
// into the plan tool's `detail` argument into steps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/record/record.hpp"

namespace zelt::tasks {

namespace step_status {
struct Pending {
  bool operator==(const Pending&) const = default;
};
struct InProgress {
  bool operator==(const InProgress&) const = default;
};
struct Completed {
  bool operator==(const Completed&) const = default;
};
struct Skipped {
  bool operator==(const Skipped&) const = default;
};
struct Failed {
  std::string reason;
  bool operator==(const Failed&) const = default;
};
}  // namespace step_status

// The state of a step: "Pending", "InProgress", "Completed", "Skipped", or {"Failed": "why"}.
struct StepStatus : std::variant<step_status::Pending, step_status::InProgress, step_status::Completed,
                                 step_status::Skipped, step_status::Failed> {
  using variant::variant;
};
constexpr auto record_variants(record::of<StepStatus>) {
  namespace s = step_status;
  return record::external<StepStatus>("StepStatus", record::alt<s::Pending>("Pending"),
                                      record::alt<s::InProgress>("InProgress"), record::alt<s::Completed>("Completed"),
                                      record::alt<s::Skipped>("Skipped"), record::alt<s::Failed>("Failed", &s::Failed::reason));
}
ZELT_RECORD_CODEC_DECLARE(StepStatus);

struct PlanStep {
  std::uint64_t step_id = 0;  // 1-based; other steps name it in depends_on
  std::string description;
  std::optional<std::string> expected_tool;
  std::optional<std::string> work_item_id;
  std::optional<std::uint64_t> expected_tool_calls;
  std::optional<std::string> context_need;
  std::vector<std::string> paths;
  std::vector<std::uint64_t> depends_on;  // step_id values
  std::vector<std::string> produces;
  std::vector<std::string> consumes;
  StepStatus status;  // a new step is pending
  std::optional<std::string> note;
  bool operator==(const PlanStep&) const = default;
};
// expected_tool and note may be missing as keys but not as elements of the array form; the three
// other optional values may be left off in both forms.
constexpr auto record_fields(record::of<PlanStep>) {
  using P = PlanStep;
  return record::describe<P>(
      "PlanStep", record::field("step_id", &P::step_id), record::field("description", &P::description),
      record::field("expected_tool", &P::expected_tool),
      record::field("work_item_id", &P::work_item_id, record::default_value),
      record::field("expected_tool_calls", &P::expected_tool_calls, record::default_value),
      record::field("context_need", &P::context_need, record::default_value),
      record::field("paths", &P::paths, record::default_value),
      record::field("depends_on", &P::depends_on, record::default_value),
      record::field("produces", &P::produces, record::default_value),
      record::field("consumes", &P::consumes, record::default_value), record::field("status", &P::status),
      record::field("note", &P::note));
}
ZELT_RECORD_CODEC_DECLARE(PlanStep);

// Reads the steps a model passed as the plan tool's `detail` text: a JSON array of step objects
// with loose key names, lists as arrays or as one separated string, numbers as numbers or text.
// Never fails: a text that is not a JSON array gives no steps, an element that is not an object a
// step with nothing but its number, a value of the wrong kind leaves its field empty. Steps are
// numbered 1, 2, ... in array order, pending, without a note. Refusing an empty plan is the
// caller's.
std::vector<PlanStep> parse_plan_steps(std::string_view detail);

// The three lenient readers the step reader applies to one step value (and the task board to its
// steps). Each never fails; a value that is not an object has every member missing.
// The path list: the first present of `paths`, `allowed_paths`, `path_prefixes` decides, a text
// split at commas, semicolons and line feeds, an array's texts; trimmed, empty pieces dropped.
std::vector<std::string> read_step_paths(const nlohmann::json& step);
// The trimmed `title`, then " —— " and the first non-empty of `description`, `desc`, `detail`,
// `summary`, `name` when that differs from the title; the title or that text alone otherwise.
std::string read_step_text(const nlohmann::json& step);
// The step numbers of the first present of `depends_on`, `depends`: a positive whole number, a
// text split at commas, semicolons and spaces, or an array of both; zero, fractions, negative
// numbers and anything else dropped, duplicates kept.
std::vector<std::uint64_t> read_step_depends_on(const nlohmann::json& step);

// A step number written as digits with an optional leading "+"; none for anything else (a sign
// alone, "-", other characters, an empty text, an overflow).
std::optional<std::uint64_t> parse_step_number(std::string_view text);

// The field position (0-based) of a PlanStep key, or 12 for any other key.
std::size_t plan_step_field_from_str(std::string_view key);

}  // namespace zelt::tasks
