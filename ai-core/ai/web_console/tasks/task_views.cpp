#include "ai/web_console/tasks/task_views.hpp"

#include <nlohmann/json.hpp>

#include "base/record/record.hpp"

namespace zelt::web_console {

nlohmann::json masked_task_json(const tasks::AiTask& task) { return record::to_json(tasks::masked_task(task)); }

nlohmann::json masked_tasks_json(const std::vector<tasks::AiTask>& tasks) {
  nlohmann::json out = nlohmann::json::array();
  for (const tasks::AiTask& task : tasks) out.push_back(masked_task_json(task));
  return out;
}

nlohmann::json run_record_view(const tasks::RunRecord& record) {
  nlohmann::json out = record::to_json(record);
  out.erase("task_snapshot");
  out.erase("upstream");
  return out;
}

nlohmann::json run_record_views(const std::vector<tasks::RunRecord>& records) {
  nlohmann::json out = nlohmann::json::array();
  for (const tasks::RunRecord& r : records) out.push_back(run_record_view(r));
  return out;
}

}  // namespace zelt::web_console
