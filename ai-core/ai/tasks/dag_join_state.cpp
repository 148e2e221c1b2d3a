#include "ai/tasks/dag_join_state.hpp"

namespace zelt::tasks {

Result<DagJoinState> dag_join_state_from_json(std::string_view text) { return record::from_text<DagJoinState>(text); }

std::string dag_join_state_to_json(const DagJoinState& state) { return record::to_text_compact(state); }

}  // namespace zelt::tasks
