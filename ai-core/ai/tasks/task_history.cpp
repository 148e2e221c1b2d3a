#include "ai/tasks/task_history.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "ai/tasks/task_store.hpp"
#include "base/paths.hpp"
#include "base/record/json_lines.hpp"
#include "base/utf8.hpp"

namespace zelt::tasks {
namespace {

constexpr std::size_t kHistoryMaxLimit = 500;

}  // namespace

std::vector<TaskHistoryItem> list_task_history(std::size_t limit, std::size_t offset,
                                               std::optional<std::string_view> task_id,
                                               std::optional<bool> success) {
  const AiTaskStore store = load_task_store();
  std::vector<TaskHistoryItem> items;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(base::data_dir() / "ai" / "tasks", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!base::is_valid_utf8(name) || (task_id && name != *task_id)) continue;
    auto lines = record::read_record_lines<TaskResult>(it->path() / "history.jsonl");
    if (!lines) continue;
    const AiTask* task = find_task_by_id(store.tasks, name);
    const std::string& task_name = task != nullptr ? task->name : name;
    for (auto& result : lines->records) {
      if (success && result.success != *success) continue;
      items.push_back({name, task_name, std::move(result)});
    }
  }
  std::stable_sort(items.begin(), items.end(), [](const TaskHistoryItem& a, const TaskHistoryItem& b) {
    return a.result.completed_at > b.result.completed_at;
  });
  items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(std::min(offset, items.size())));
  const std::size_t n = std::clamp<std::size_t>(limit, 1, kHistoryMaxLimit);
  if (items.size() > n) items.resize(n);
  return items;
}

}  // namespace zelt::tasks
