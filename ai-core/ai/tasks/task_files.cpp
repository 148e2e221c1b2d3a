#include "ai/tasks/task_files.hpp"

#include "base/paths.hpp"

namespace zelt::tasks {

std::optional<std::filesystem::path> task_file_path(std::string_view task_id, std::string_view file_name) {
  if (task_id.empty()) return std::nullopt;
  for (const char c : task_id) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed) return std::nullopt;
  }
  return base::data_dir() / "ai" / "tasks" / task_id / file_name;
}

std::optional<std::filesystem::path> task_idempotency_path(std::string_view task_id) {
  return task_file_path(task_id, "idempotency.jsonl");
}

}  // namespace zelt::tasks
