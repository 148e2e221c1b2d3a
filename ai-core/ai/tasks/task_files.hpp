// The files of one task in its own folder `ai/tasks/<task id>/` of the data directory (the
// checkpoint, the budget state, the idempotency journal): a path exists only for an id of ASCII
// letters, digits, "_" and "-"; any other id has none and the caller skips the file.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zelt::tasks {

// `ai/tasks/<task_id>/<file_name>`, or none for an id outside the rule above.
std::optional<std::filesystem::path> task_file_path(std::string_view task_id, std::string_view file_name);

// The task's idempotency journal `idempotency.jsonl`.
std::optional<std::filesystem::path> task_idempotency_path(std::string_view task_id);

// The status of an idempotency entry read without one.
inline constexpr const char* default_idempotency_status() { return "done"; }

}  // namespace zelt::tasks
