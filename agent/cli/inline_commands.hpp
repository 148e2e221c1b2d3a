// The two small commands that the dispatch runs itself: `info` (build and paths) and `logs`
// (the log files' paths, their last lines, or opening one).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "agent/cli/cli.hpp"
#include "agent/core/ai_config_status.hpp"
#include "base/error.hpp"

namespace zelt::cli {

// What `info` prints, gathered by the caller.
struct InfoFacts {
  std::optional<std::filesystem::path> executable;  // empty when the platform cannot tell
  std::filesystem::path config_path;
  std::filesystem::path data_dir;
  std::filesystem::path log_file;
  std::optional<core::AiConfigStatus> config;  // empty when no configuration loader is built in
};

// The text of `info`: the build line, the paths, `ai_enabled` and `ready`, a blank line and the
// reference of common commands; every line ends with a line break. Without a configuration
// loader both settings show as false, the way an empty configuration shows.
std::string info_text(const InfoFacts& facts);

// Runs `info`: loads the configuration status first, then prints `info_text` to standard output,
// and, when no configuration loader is part of this build, one notice line on standard error.
Result<void> run_info_command();

// Where `logs` finds its files and how it opens one; the real ones come from the log.
struct LogFiles {
  std::filesystem::path main_log;
  std::filesystem::path chat_log;
  std::filesystem::path log_dir;
  std::function<std::vector<std::string>(const std::filesystem::path&, std::size_t)> tail;
  std::function<Result<void>(bool chat)> open;
};

// The text `logs` prints for `options`, or the open operation's error. With `open` (it wins over
// `tail`) the file is opened and "已打开: {}" printed; with `tail` the last 40 lines, or
// "日志文件尚不存在: {}" when nothing was read and the file does not exist; otherwise the path and
// the hint lines.
Result<std::string> logs_text(const Logs& options, const LogFiles& files);

// Runs `logs` with the process's log files, printing to standard output.
Result<void> run_logs_command(const Logs& options);

}  // namespace zelt::cli
