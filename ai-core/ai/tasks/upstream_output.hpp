// The outputs of upstream tasks handed to the run of a dependent task (one per upstream task,
// in the order given): kept in the run record under `upstream` and put into the run's prompt.
// Every member is required, in both forms. Also the texts a run's prompt gets from them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/record/record.hpp"

namespace zelt::tasks {

struct UpstreamTaskOutput {
  std::string task_id;
  std::string task_name;
  std::string output;  // the output of the upstream task's run
  bool success = false;
  bool operator==(const UpstreamTaskOutput&) const = default;
};
constexpr auto record_fields(record::of<UpstreamTaskOutput>) {
  using O = UpstreamTaskOutput;
  return record::describe<O>("UpstreamTaskOutput", record::field("task_id", &O::task_id),
                             record::field("task_name", &O::task_name), record::field("output", &O::output),
                             record::field("success", &O::success));
}
ZELT_RECORD_CODEC_DECLARE(UpstreamTaskOutput);

struct UpstreamInject {
  std::vector<UpstreamTaskOutput> outputs;
  bool operator==(const UpstreamInject&) const = default;
};
constexpr auto record_fields(record::of<UpstreamInject>) {
  return record::describe<UpstreamInject>("UpstreamInject", record::field("outputs", &UpstreamInject::outputs));
}
ZELT_RECORD_CODEC_DECLARE(UpstreamInject);

// Each output as "## {task_name} ({task_id})\n{output}", joined by "\n\n---\n\n" in list order;
// empty for an empty list.
std::string join_upstream_outputs(std::span<const UpstreamTaskOutput> outputs);

// "{{upstream_result}}" becomes the joined outputs; then, for each output in list order,
// "{{upstream_result:{task_id}}}" its output and "{{upstream_name:{task_id}}}" its name. Other
// placeholders stay.
std::string substitute_upstream_placeholders(std::string_view prompt, std::span<const UpstreamTaskOutput> outputs);

// Removes every span from "{{upstream" through the next "}}"; an unclosed one and what follows stay.
std::string strip_upstream_placeholders(std::string_view text);

}  // namespace zelt::tasks
