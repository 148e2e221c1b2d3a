#include "ai/tasks/task_checkpoint.hpp"

namespace zelt::tasks {

Result<TaskCheckpoint> task_checkpoint_from_json(std::string_view text) { return record::from_text<TaskCheckpoint>(text); }

}  // namespace zelt::tasks
