// Writing a verify run to disk: a run folder `<data dir>/ai/verify/<project key>/turn-<n>-<time>/`
// with one `<phase>.log` per phase and `report.json`, the newest 20 run folders of a project kept.
// Nothing reads the folders back; they are for the user and for the log paths the texts quote.
// Any thread; runs of one project written at the same moment may prune each other's oldest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "ai/verify_loop/verify_phase_result.hpp"
#include "base/error.hpp"
#include "base/time.hpp"

namespace zelt::verify_loop {

inline constexpr std::size_t kKeptVerifyRuns = 20;

struct VerifyReportFiles {
  std::filesystem::path folder;
  std::map<VerifyPhase, std::filesystem::path> logs;
};

// The content of a phase's log: "phase=…\ncommand=…\nstatus=…\nexit_code=Some(n)|None\n
// duration_ms=…\nfingerprint=…\n\n" and the masked output.
std::string verify_log_text(const VerifyPhaseResult& result);

// `report.json`: the run's record with two blanks of indentation and keys in byte order at every
// level ("{}" should it not serialise).
std::string verify_report_text(const VerifyRun& run);

// Writes the run folder for `turn` under the project key of `project_root` (`no-project` without
// one), named by the local time of `when` ("%Y%m%d-%H%M%S-%3f"), fills each phase's `log_path`
// as it is written, then prunes the project's run folders to the newest 20 by last-write time.
// Errors: "创建验证日志目录失败: {}", and a failed log or report write (logs written so far stay).
Result<VerifyReportFiles> write_verify_report(const std::optional<std::filesystem::path>& project_root,
                                              std::uint64_t turn, VerifyRun& run,
                                              base::WallTime when = std::chrono::system_clock::now());

}  // namespace zelt::verify_loop
