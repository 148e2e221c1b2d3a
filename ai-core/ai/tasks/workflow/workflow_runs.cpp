#include "ai/tasks/workflow/workflow_runs.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/path_names.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"

namespace zelt::tasks {

namespace {

constexpr std::string_view kRunFileExtension = ".json";

// The run file of the two ids, each checked as a part of a file name before the path is made.
Result<std::filesystem::path> run_file_path(std::string_view workflow_id, std::string_view run_id) {
  for (const std::string_view id : {workflow_id, run_id})
    if (!id.empty()) ZELT_TRY(base::checked_path_component(id));
  return base::child_path(workflow_runs_dir(), fmt::format("{}_{}{}", workflow_id, run_id, kRunFileExtension));
}

// The modification time in nanoseconds since 1970; 0 when it cannot be read.
std::int64_t modified_nanos(const std::filesystem::directory_entry& entry) {
  std::error_code error;
  const auto time = entry.last_write_time(error);
  if (error) return 0;
  const auto system = std::chrono::file_clock::to_sys(time);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(system.time_since_epoch()).count();
}

// The newest entry of the run folder that `keep` accepts by its file name (lossily decoded);
// on equal times the first met.
template <typename Keep>
std::optional<std::filesystem::directory_entry> newest_run_entry(Keep keep) {
  std::optional<std::filesystem::directory_entry> best;
  std::int64_t best_time = 0;
  std::error_code error;
  std::filesystem::directory_iterator it(workflow_runs_dir(), error);
  for (const std::filesystem::directory_iterator end; !error && it != end; it.increment(error)) {
    if (!keep(base::decode_utf8_lossy(it->path().filename().string()), *it)) continue;
    const std::int64_t time = modified_nanos(*it);
    if (!best || time > best_time) {
      best = *it;
      best_time = time;
    }
  }
  return best;
}

}  // namespace

std::filesystem::path workflow_runs_dir() { return base::data_path("ai/workflow-runs"); }

std::string new_workflow_run_id(std::uint64_t start_unix_secs) {
  std::string hex = base::uuid_v4();
  std::erase(hex, '-');
  return fmt::format("{}-{}", start_unix_secs, hex);
}

WorkflowRunState new_workflow_run_state(std::string_view workflow_id, WorkflowDag dag, const base::WallClock& clock) {
  const std::uint64_t now = base::unix_secs_at(clock());
  WorkflowRunState state;
  state.run_id = new_workflow_run_id(now);
  state.workflow_id = std::string(workflow_id);
  state.dag = std::move(dag);
  state.started_at_secs = static_cast<std::int64_t>(now);
  return state;
}

Result<std::filesystem::path> save_workflow_run(const WorkflowRunState& state) {
  std::error_code error;
  std::filesystem::create_directories(workflow_runs_dir(), error);
  if (error) return std::unexpected(Error(fmt::format("创建运行目录失败: {}", error.message())));
  auto path = run_file_path(state.workflow_id, state.run_id);
  if (!path) return std::unexpected(Error(fmt::format("保存运行状态失败: {}", path.error().message)));
  if (auto written = base::atomic_write_str(*path, workflow_run_state_to_json(state)); !written)
    return std::unexpected(Error(fmt::format("保存运行状态失败: {}", written.error().message)));
  return *path;
}

Result<WorkflowRunState> load_workflow_run(std::string_view workflow_id, std::string_view run_id) {
  const auto read_failure = [&](std::string_view why) {
    return std::unexpected(Error(fmt::format("读取运行 `{}/{}` 失败: {}", workflow_id, run_id, why)));
  };
  const auto path = run_file_path(workflow_id, run_id);
  if (!path) return read_failure(path.error().message);
  auto bytes = base::read_file_bytes(*path);
  if (!bytes) return read_failure(bytes.error().message);
  if (!*bytes) return read_failure(std::make_error_code(std::errc::no_such_file_or_directory).message());
  auto state = workflow_run_state_from_json(**bytes);
  if (!state) return std::unexpected(Error(fmt::format("解析运行状态失败: {}", state.error().message)));
  return state;
}

Result<WorkflowRunState> find_workflow_run(std::string_view run_id) {
  const auto missing = [&] { return std::unexpected(Error(fmt::format("未找到运行 `{}`", run_id))); };
  if (run_id.empty() || !base::checked_path_component(run_id)) return missing();
  const std::string suffix = fmt::format("_{}{}", run_id, kRunFileExtension);
  std::error_code error;
  std::filesystem::directory_iterator it(workflow_runs_dir(), error);
  for (const std::filesystem::directory_iterator end; !error && it != end; it.increment(error)) {
    if (!base::decode_utf8_lossy(it->path().filename().string()).ends_with(suffix)) continue;
    const auto bytes = base::read_file_bytes(it->path());
    if (!bytes || !*bytes) continue;
    // The record decides: a workflow id may itself end in "_" and the start of another run id.
    if (auto state = workflow_run_state_from_json(**bytes); state && state->run_id == run_id) return std::move(*state);
  }
  return missing();
}

std::optional<std::string> latest_workflow_run_id(std::string_view workflow_id) {
  const std::string prefix = fmt::format("{}_", workflow_id);
  const auto is_run_of = [&](const std::string& name, const std::filesystem::directory_entry&) {
    return name.starts_with(prefix) && name.ends_with(kRunFileExtension) &&
           name.size() >= prefix.size() + kRunFileExtension.size() + 1;
  };
  const auto newest = newest_run_entry(is_run_of);
  if (!newest) return std::nullopt;
  const std::string name = base::decode_utf8_lossy(newest->path().filename().string());
  return name.substr(prefix.size(), name.size() - prefix.size() - kRunFileExtension.size());
}

std::optional<WorkflowRunState> latest_workflow_run() {
  const auto newest = newest_run_entry([](const std::string&, const std::filesystem::directory_entry& entry) {
    return entry.path().extension() == kRunFileExtension;
  });
  if (!newest) return std::nullopt;
  const auto bytes = base::read_file_bytes(newest->path());
  if (!bytes || !*bytes) return std::nullopt;
  auto state = workflow_run_state_from_json(**bytes);
  if (!state) return std::nullopt;
  return std::move(*state);
}

}  // namespace zelt::tasks
