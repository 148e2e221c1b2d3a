#include "ai/tasks/ai_task_store.hpp"

namespace zelt::tasks {

Result<AiTaskStore> ai_task_store_from_json(std::string_view text) { return record::from_text<AiTaskStore>(text); }

std::string ai_task_store_to_json(const AiTaskStore& store) { return record::to_text_pretty(store); }

}  // namespace zelt::tasks
