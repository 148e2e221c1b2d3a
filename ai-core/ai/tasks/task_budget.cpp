#include "ai/tasks/task_budget.hpp"

#include <nlohmann/json.hpp>

#include "base/record/record_keys.hpp"

namespace zelt::tasks {

Result<TaskBudget> task_budget_from_value(const nlohmann::json& value) { return record::from_json<TaskBudget>(value); }

Result<BudgetState> budget_state_from_json(std::string_view text) { return record::from_text<BudgetState>(text); }

std::size_t task_budget_field_from_str(std::string_view key) { return record::field_position<TaskBudget>(key); }

ZELT_RECORD_CODEC_DEFINE(TaskBudget)
ZELT_RECORD_CODEC_DEFINE(BudgetState)

}  // namespace zelt::tasks
