#include "ai/verify_loop/verify_report.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/evaluation/verify_run_scan.hpp"
#include "ai/tasks/project_key.hpp"
#include "base/atomic_write.hpp"
#include "base/paths.hpp"

namespace zelt::verify_loop {

namespace fs = std::filesystem;

namespace {

std::string run_folder_time(base::WallTime when) {
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
  return fmt::format("{}-{:03}", base::local_time_text(when, "%Y%m%d-%H%M%S"), millis < 0 ? millis + 1000 : millis);
}

// Keeps the newest kKeptVerifyRuns folders; listing and removal errors leave what they cannot
// remove.
void prune_run_folders(const fs::path& project_folder) {
  std::vector<std::pair<std::uint64_t, fs::path>> folders;
  std::error_code ec;
  fs::directory_iterator it(project_folder, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code time_error;
    const auto written = fs::last_write_time(it->path(), time_error);
    if (time_error) continue;
    const evaluation::ListedEntry entry{it->path(), static_cast<std::uint64_t>(written.time_since_epoch().count())};
    if (auto dated = evaluation::dated_subfolder(entry)) folders.push_back(std::move(*dated));
  }
  if (folders.size() <= kKeptVerifyRuns) return;
  std::sort(folders.begin(), folders.end());
  for (std::size_t i = 0; i + kKeptVerifyRuns < folders.size(); ++i) {
    std::error_code remove_error;
    fs::remove_all(folders[i].second, remove_error);
  }
}

}  // namespace

std::string verify_log_text(const VerifyPhaseResult& result) {
  return fmt::format("phase={}\ncommand={}\nstatus={}\nexit_code={}\nduration_ms={}\nfingerprint={}\n\n{}",
                     verify_phase_name(result.phase), result.command, verify_status_name(result.status),
                     exit_code_text(result.exit_code), result.duration_ms, result.fingerprint.value_or(""),
                     result.output);
}

std::string verify_report_text(const VerifyRun& run) {
  try {
    return record::to_json(run).dump(2);
  } catch (const nlohmann::json::exception&) {
    return "{}";
  }
}

Result<VerifyReportFiles> write_verify_report(const std::optional<fs::path>& project_root, std::uint64_t turn,
                                              VerifyRun& run, base::WallTime when) {
  const fs::path project_folder = base::data_dir() / "ai" / "verify" / tasks::project_key(project_root);
  VerifyReportFiles files;
  files.folder = project_folder / fmt::format("turn-{}-{}", turn, run_folder_time(when));
  std::error_code ec;
  fs::create_directories(files.folder, ec);
  if (ec) return std::unexpected(Error::format("创建验证日志目录失败: {}", ec.message()));
  for (auto& phase : run.phases) {
    const fs::path log = files.folder / fmt::format("{}.log", verify_phase_name(phase.phase));
    ZELT_TRY(base::atomic_write(log, verify_log_text(phase)));
    phase.log_path = log.string();
    files.logs[phase.phase] = log;
  }
  ZELT_TRY(base::atomic_write(files.folder / "report.json", verify_report_text(run)));
  prune_run_folders(project_folder);
  return files;
}

}  // namespace zelt::verify_loop
