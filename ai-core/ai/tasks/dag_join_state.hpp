// The join state of chained tasks (`dag_join.json`): for each task that waits for several upstream
// tasks, the upstream tasks whose successful runs are recorded so far. Written compact, read with
// a missing `satisfied` as an empty map; a repeated task id keeps its later set, a repeated
// upstream id counts once. The file lives at `ai/tasks/dag_join.json` in the data directory and
// belongs to the scheduler thread, which alone reads and writes it while the process runs.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::tasks {

struct DagJoinState {
  std::map<std::string, std::set<std::string>> satisfied;  // waiting task id → upstream ids seen
  bool operator==(const DagJoinState&) const = default;
};
constexpr auto record_fields(record::of<DagJoinState>) {
  return record::describe<DagJoinState>("DagJoinState",
                                        record::field("satisfied", &DagJoinState::satisfied, record::default_value));
}

// The whole text of a dag_join.json; only white space may follow the record.
Result<DagJoinState> dag_join_state_from_json(std::string_view text);

// The text of a dag_join.json: one line without white space.
std::string dag_join_state_to_json(const DagJoinState& state);

// `ai/tasks/dag_join.json` in the data directory.
std::filesystem::path dag_join_path();

// The stored join state; empty when the file is missing, unreadable or does not read.
DagJoinState load_dag_join_state();

// Replaces the file atomically (the folder is created). Failures are ignored: the state in memory
// stays the one that counts, and the old file stays whole.
void save_dag_join_state(const DagJoinState& state);

}  // namespace zelt::tasks
