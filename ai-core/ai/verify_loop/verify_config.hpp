// The project's verification configuration: the shared file `pelora-verify.toml` and the local
// override `.zelt-agent/verify.toml` at the project root, merged key by key (the local value wins),
// bounded, and every command checked against the rules that keep shell one-liners, scripts
// outside the project and destructive commands out of the loop. Commands are a program and an
// argument list, never a shell line. Loading reads files only: it starts nothing and writes
// nothing, and nothing is cached (the caller loads afresh before each verification). Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/evaluation/verify_manifest.hpp"
#include "base/error.hpp"

namespace zelt::verify_loop {

inline constexpr std::uint64_t kDefaultVerifyTimeoutSecs = 600;
inline constexpr std::uint64_t kMinVerifyTimeoutSecs = 30;
inline constexpr std::uint64_t kMaxVerifyTimeoutSecs = 1800;
inline constexpr std::uint32_t kDefaultVerifyCount = 2;
inline constexpr std::uint32_t kMinVerifyCount = 1;
inline constexpr std::uint32_t kMaxVerifyCount = 5;

// A checked command: the trimmed program, its arguments, its own bounded time-out, and whether
// its failure fails the verification.
struct VerifyCommand {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::uint64_t> timeout_secs;
  bool required = true;
  bool operator==(const VerifyCommand&) const = default;
};

// The loaded configuration, owned by the caller. When `enabled` is false the commands are absent
// and nothing was checked; `app_command` is present only with `app_runs_command`.
struct VerifyConfig {
  std::optional<VerifyCommand> static_command;
  std::optional<VerifyCommand> test_command;
  std::optional<VerifyCommand> app_command;
  std::vector<std::string> app_artifact_paths;
  bool app_runs_command = false;
  // Messages for the log, in the order produced.
  std::vector<std::string> notices;
  std::uint64_t timeout_secs = kDefaultVerifyTimeoutSecs;
  std::uint32_t max_attempts = kDefaultVerifyCount;
  std::uint32_t same_failure_stop = kDefaultVerifyCount;
  bool shared_file_found = false;
  bool local_file_found = false;
  bool enabled = false;
  bool auto_detect = false;
  bool operator==(const VerifyConfig&) const = default;
};

// Reads both files under `project_root` and builds the configuration. Errors, which end the load
// with nothing partial: "读取 {} 失败: {}" and "解析 {} 失败: {}" (the file's path and the system's
// or the parser's message; the local file is not read after the shared one failed) and the first
// failed check of a command or of the app table.
Result<VerifyConfig> load_verify_config(const std::filesystem::path& project_root);

// One file: nothing when it does not exist, else its document (whose `verify` is absent when the
// file has no such table); errors as load_verify_config's read and parse errors.
Result<std::optional<evaluation::RawFile>> read_verify_file(const std::filesystem::path& path);

// Field by field, the local value winning wherever the local table sets it; a table that only
// one side has is taken whole.
std::optional<evaluation::RawCommand> merge_raw_command(const std::optional<evaluation::RawCommand>& shared,
                                                        const std::optional<evaluation::RawCommand>& local);

// Checks one command (`key` is its dotted name in messages: `verify.static`, `verify.test`,
// `verify.app`) in the nine steps of the .cpp; a bounded time-out adds its notice to `notices`.
Result<VerifyCommand> validate_verify_command(const std::filesystem::path& project_root, std::string_view key,
                                              const evaluation::RawCommand& raw, std::vector<std::string>& notices);

// A script path must be relative, hold only `.` and plain names, exist under the root, and stay
// inside the root after links are resolved (compared by whole components).
std::optional<Error> check_script_path(const std::filesystem::path& project_root, std::string_view key,
                                       std::string_view path);

// The first destructive pattern found in the lower-cased command line ("git push", "rm -rf", …).
std::optional<Error> check_dangerous_pattern(std::string_view key, std::string_view program,
                                             std::span<const std::string> args);

// `max_attempts` or `same_failure_stop`: 2 when absent, bounded to 1..5 with a notice naming `key`.
std::uint32_t bound_count_setting(std::optional<std::uint32_t> value, std::string_view key,
                                  std::vector<std::string>& notices);

// A time-out bounded to 30..1800 seconds.
std::uint64_t bound_verify_timeout(std::uint64_t secs);

// Whether the configuration holds anything to run: a static or test command, or an app command
// that runs.
bool has_verify_command(const VerifyConfig& config);

// Whether the trimmed `text` is a path inside the project as the files may name one: not empty,
// not absolute (either separator, a drive letter too), only `.` parts and plain names, at least
// one name.
bool is_plain_project_path(std::string_view text);

// Whether `path` (relative to `project_root`, or absolute) names one of the two verification files.
bool is_verification_file(const std::filesystem::path& project_root, std::string_view path);

}  // namespace zelt::verify_loop
