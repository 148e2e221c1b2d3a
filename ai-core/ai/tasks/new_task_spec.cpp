#include "ai/tasks/new_task_spec.hpp"

#include <nlohmann/json.hpp>

namespace zelt::tasks {

Result<NewTaskSpec> new_task_spec_from_value(const nlohmann::json& value) { return record::from_json<NewTaskSpec>(value); }

ZELT_RECORD_CODEC_DEFINE(NewTaskSpec)
ZELT_RECORD_CODEC_DEFINE(TasksPostBody)

}  // namespace zelt::tasks
