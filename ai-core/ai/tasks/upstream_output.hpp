// The outputs of upstream tasks handed to the run of a dependent task (one per upstream task,
// in the order given): kept in the run record under `upstream` and put into the run's prompt.
// Every member is required, in both forms.
#pragma once

#include <string>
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

struct UpstreamInject {
  std::vector<UpstreamTaskOutput> outputs;
  bool operator==(const UpstreamInject&) const = default;
};
constexpr auto record_fields(record::of<UpstreamInject>) {
  return record::describe<UpstreamInject>("UpstreamInject", record::field("outputs", &UpstreamInject::outputs));
}

}  // namespace zelt::tasks
