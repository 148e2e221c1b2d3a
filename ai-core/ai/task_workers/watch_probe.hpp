// One run of a watch's probe (a shell command, an HTTP GET, the reading of a file) judged by the
// watch's criterion, and the texts the watch worker builds from it. Probes run on the calling
// thread and block it until they end: at most 60 s for an HTTP probe, 120 s for a shell probe.
// Every problem is an outcome, never an error; nothing here logs.
//
// Addresses and commands come only from the stored task, never from a probe's output; the output
// is masked before it leaves in a description.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ai/shell/shell_runner.hpp"
#include "ai/tasks/watch_spec.hpp"

namespace zelt::task_workers {

// What one probe run saw and whether the criterion holds. Whenever `ok` is false `error` is set.
struct WatchProbeOutcome {
  std::string output;  // cut to kProbeOutputChars; empty when the probe failed before seeing anything
  std::optional<std::string> error;
  std::optional<std::int32_t> exit_code;     // shell probes only
  std::optional<std::uint16_t> http_status;  // HTTP probes that got a response only
  bool ok = false;
  bool operator==(const WatchProbeOutcome&) const = default;
};

// The most characters of a probe's output kept in its outcome.
inline constexpr std::size_t kProbeOutputChars = 4000;
// The longest time-out of one GET, in seconds.
inline constexpr std::uint64_t kProbeHttpTimeoutMaxSecs = 60;
// The most body bytes an HTTP probe reads, and only for the two output criteria.
inline constexpr std::size_t kProbeBodyBytes = 8192;

// The refusal of an address that is neither http:// nor https:// (exact, lower case, untrimmed).
inline constexpr std::string_view kProbeUrlSchemeError = "URL 需以 http:// 或 https:// 开头";

// Which kind of probe produced a text that judge_probe_text judges.
enum class ProbeTextKind { Shell, File };

struct ProbeVerdict {
  bool ok = false;
  std::optional<std::string> message;  // set when not ok
  bool operator==(const ProbeVerdict&) const = default;
};

// Runs the probe of `watch` once and judges it by its criterion. A relative file path, and the
// working folder of a shell command, are taken from the configuration's `project_root`
// (config_store::current_ai_config) when it is set. Never fails.
WatchProbeOutcome run_watch_probe(const tasks::WatchSpec& watch);

// Judges the text of a shell run (with its exit code, when read) or of a file; "contains" is a
// case-sensitive test on the bytes.
ProbeVerdict judge_probe_text(const tasks::WatchCriterion& criterion, std::optional<std::int32_t> exit_code,
                              std::string_view text, ProbeTextKind kind);

// The exit code of a shell run's text: its first line (without a carriage return before the line
// feed) is "exit=" followed by a decimal signed 32-bit number, blanks around it allowed. None for
// anything else (a short line, "Exit=", an empty or overflowing number).
std::optional<std::int32_t> parse_exit_line(std::string_view text);

// The outcome as the notifications show it: "退出码: {}", "HTTP 状态: {}" and "错误: {}" lines when
// set, then "探测输出:" and the output; secrets masked.
std::string describe_probe_outcome(const WatchProbeOutcome& outcome);

// What one GET of a probe saw: the final status, or why there is none.
struct ProbeResponse {
  std::optional<std::uint16_t> status;
  std::string body;   // at most kProbeBodyBytes, read only when asked for
  std::string error;  // set when there is no status
};

// One GET of `url` with no headers of its own and a whole-request time-out of `timeout_secs`
// clamped to 1..60, the client's defaults for redirects, proxies and certificates; the body read
// only when `read_body`. An address that is not http:// or https:// is refused unsent.
ProbeResponse get_probe_response(std::string_view url, std::uint64_t timeout_secs, bool read_body);

// Runs a probe's or a repair's command line as written, through the shell or PowerShell
// (base::powershell_encoded_command), in `cwd` (none: the agent's own folder), for at most
// `timeout_secs` seconds clamped to 1..120; the process tree is killed at the time-out.
shell::ShellOutcome run_watch_command(std::string_view command, std::optional<std::filesystem::path> cwd,
                                      std::uint64_t timeout_secs);

// The configuration's `project_root` when it is set and not blank.
std::optional<std::filesystem::path> configured_project_root();

// The time-outs of a probe: 0 taken as 1 second, more than `max_secs` as `max_secs`.
std::uint64_t clamp_probe_timeout(std::uint64_t secs, std::uint64_t max_secs);

}  // namespace zelt::task_workers
