#include "ai/tasks/task_contract.hpp"

#include <nlohmann/json.hpp>

// The readers and writers of the records of task_contract.hpp, compiled once here for every file
// that reads or writes them.

namespace zelt::tasks {

ZELT_RECORD_CODEC_DEFINE(AcceptanceCriterion)
ZELT_RECORD_CODEC_DEFINE(TaskConstraints)
ZELT_RECORD_CODEC_DEFINE(IterationPolicy)
ZELT_RECORD_CODEC_DEFINE(StopConditions)
ZELT_RECORD_CODEC_DEFINE(TaskContract)

}  // namespace zelt::tasks
