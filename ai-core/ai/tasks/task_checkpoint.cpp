#include "ai/tasks/task_checkpoint.hpp"

#include <system_error>

#include <fmt/format.h>

#include "ai/tasks/task_files.hpp"
#include "ai/tasks/task_ledger.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/time.hpp"
#include "log/log.hpp"
#include "log/redaction.hpp"

namespace zelt::tasks {
namespace {

std::int64_t checkpoint_now() { return static_cast<std::int64_t>(base::unix_now_secs()); }

// Loads, changes and writes the task's checkpoint; nothing when there is none.
template <typename Change>
void change_checkpoint(std::string_view task_id, const char* failure, Change change) {
  auto checkpoint = load_task_checkpoint(task_id);
  if (!checkpoint) return;
  change(*checkpoint);
  checkpoint->updated_at = checkpoint_now();
  if (auto written = write_task_checkpoint(*task_checkpoint_path(task_id), *checkpoint); !written) {
    log::warn("ai.tasks", fmt::format(fmt::runtime(failure), written.error().message));
  }
}

}  // namespace

Result<TaskCheckpoint> task_checkpoint_from_json(std::string_view text) { return record::from_text<TaskCheckpoint>(text); }

std::optional<std::filesystem::path> task_checkpoint_path(std::string_view task_id) {
  return task_file_path(task_id, "checkpoint.json");
}

Result<void> write_task_checkpoint(const std::filesystem::path& path, const TaskCheckpoint& checkpoint) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(Error(ec.message()));
  return base::atomic_write_str(path, record::to_text_pretty(checkpoint));
}

void save_task_checkpoint(std::string_view task_id, std::string_view conversation_id, std::string_view prompt) {
  const auto path = task_checkpoint_path(task_id);
  if (!path) return;
  const TaskCheckpoint checkpoint{std::string(task_id), std::string(conversation_id), std::string(prompt), "running",
                                  std::nullopt, "", std::nullopt, checkpoint_now()};
  if (auto written = write_task_checkpoint(*path, checkpoint); !written) {
    log::warn("ai.tasks", fmt::format("写入任务检查点失败: {}", written.error().message));
  }
}

void mark_task_checkpoint_interrupted(std::string_view task_id, std::string_view reason,
                                      std::string_view partial_output) {
  change_checkpoint(task_id, "更新任务检查点失败: {}", [&](TaskCheckpoint& checkpoint) {
    checkpoint.status = "interrupted";
    checkpoint.reason = std::string(reason);
    checkpoint.partial_output = log::redact_json_or_text(partial_output);
  });
}

void append_checkpoint_context(std::string_view task_id, std::string_view text) {
  change_checkpoint(task_id, "追加检查点上下文失败: {}", [&](TaskCheckpoint& checkpoint) {
    std::string context = checkpoint.resume_context.value_or("");
    if (!context.empty()) context += "\n\n";
    context += log::redact_json_or_text(text);
    checkpoint.resume_context = std::move(context);
  });
}

std::optional<TaskCheckpoint> load_task_checkpoint(std::string_view task_id) {
  const auto path = task_checkpoint_path(task_id);
  if (!path) return std::nullopt;
  const auto bytes = base::read_file_bytes(*path);
  if (!bytes || !*bytes) return std::nullopt;
  auto checkpoint = task_checkpoint_from_json(**bytes);
  if (!checkpoint || checkpoint->task_id != task_id || checkpoint->conversation_id.empty()) return std::nullopt;
  return std::move(*checkpoint);
}

bool has_task_checkpoint(std::string_view task_id) { return load_task_checkpoint(task_id).has_value(); }

void clear_task_checkpoint(std::string_view task_id) {
  if (const auto path = task_checkpoint_path(task_id)) {
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
  }
}

bool discard_task_checkpoint(std::string_view task_id) {
  remove_task_idempotency_file(task_id);
  const auto path = task_checkpoint_path(task_id);
  if (!path) return false;
  std::error_code ec;
  return std::filesystem::remove(*path, ec) && !ec;
}

}  // namespace zelt::tasks
