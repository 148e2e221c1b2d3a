#include "ai/tasks/dag_join_state.hpp"

#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/paths.hpp"

namespace zelt::tasks {

Result<DagJoinState> dag_join_state_from_json(std::string_view text) { return record::from_text<DagJoinState>(text); }

std::string dag_join_state_to_json(const DagJoinState& state) { return record::to_text_compact(state); }

std::filesystem::path dag_join_path() { return base::data_dir() / "ai" / "tasks" / "dag_join.json"; }

DagJoinState load_dag_join_state() {
  const auto bytes = base::read_file_bytes(dag_join_path());
  if (!bytes || !*bytes) return {};
  auto state = dag_join_state_from_json(**bytes);
  return state ? std::move(*state) : DagJoinState{};
}

void save_dag_join_state(const DagJoinState& state) {
  (void)base::atomic_write_str(dag_join_path(), dag_join_state_to_json(state));
}

}  // namespace zelt::tasks
