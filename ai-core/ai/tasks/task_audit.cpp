#include "ai/tasks/task_audit.hpp"

#include <algorithm>
#include <mutex>

#include <nlohmann/json.hpp>

#include "ai/tasks/bounded_line_file.hpp"
#include "ai/tasks/run_record.hpp"
#include "base/paths.hpp"
#include "base/record/json_lines.hpp"
#include "log/redaction.hpp"

namespace zelt::tasks {
namespace {

constexpr std::uintmax_t kAuditTrimBytes = 8388608;
constexpr std::size_t kAuditKeptLines = 5000;
constexpr std::size_t kAuditMaxLimit = 1000;

std::mutex& audit_append_lock() {
  // Never destroyed: an attempt thread may write its line while the process exits.
  static auto* lock = new std::mutex;
  return *lock;
}

}  // namespace

std::filesystem::path task_audit_path() { return base::data_dir() / "ai" / "tasks" / "audit.jsonl"; }

void append_task_audit_line(const AiTask& task, bool success, std::uint32_t chain_depth, std::string_view trigger,
                            const std::vector<std::string>& tools_used, const std::vector<std::string>& tools_rejected) {
  const auto run_id = running_run_id(task.id);
  nlohmann::json line = {
      {"chain_depth", chain_depth},
      {"duration_ms", 0},
      {"name", task.name},
      {"policy", record::to_json(task.run_policy.auto_approve)},
      {"run_id", run_id ? nlohmann::json(*run_id) : nlohmann::json(nullptr)},
      {"success", success},
      {"task_id", task.id},
      {"tools_rejected", tools_rejected},
      {"tools_used", tools_used},
      {"trigger", log::redact_json_or_text(trigger)},
  };
  std::string text;
  try {
    text = line.dump();
  } catch (const nlohmann::json::exception&) {
    return;  // a text that is not UTF-8
  }
  const auto path = task_audit_path();
  std::lock_guard lock(audit_append_lock());
  if (log::append_redacted_line(path, text)) keep_last_lines_past(path, kAuditTrimBytes, kAuditKeptLines);
}

std::vector<nlohmann::json> read_task_audit(std::size_t limit, std::optional<std::string_view> task_id) {
  std::vector<nlohmann::json> values;
  (void)record::replay_json_lines(task_audit_path(), [&](const nlohmann::json& value) -> Result<void> {
    if (task_id) {
      if (!value.is_object()) return {};
      const auto member = value.find("task_id");
      if (member == value.end() || !member->is_string() || member->get_ref<const std::string&>() != *task_id) return {};
    }
    values.push_back(value);
    return {};
  });
  std::reverse(values.begin(), values.end());
  const std::size_t n = std::clamp<std::size_t>(limit, 1, kAuditMaxLimit);
  if (values.size() > n) values.resize(n);
  return values;
}

}  // namespace zelt::tasks
