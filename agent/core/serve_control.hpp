// Starting the local agent server in the background, telling what it does, and ending it: the
// detached start with its output appended to two logs, the readiness wait, the `serve --detach`
// texts, the agent processes and the listeners of the bind's port, stop and restart, and the
// `status` text. Only agent processes are ever ended. Operations block the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/core/serve_records.hpp"
#include "base/error.hpp"
#include "base/platform/process_table.hpp"

namespace zelt::core {

// How the waiting operations pause between attempts; the real one sleeps. Tests pass their own.
using Pause = std::function<void(std::chrono::milliseconds)>;
void real_pause(std::chrono::milliseconds duration);

// ---- Detached start

std::filesystem::path stdout_log_path();
std::filesystem::path stderr_log_path();

// The agent executable: the running one when its stem is "zelt" or "zelt-agent", else the first
// of "zelt-agent", "zelt" beside it, else the first of them found on the search path.
std::optional<std::filesystem::path> find_agent_executable();

// The launch record with `bind` (trimmed) in place of its own.
ServeLaunch launch_for_bind(std::string_view bind);

// "serve", "--bind", `bind`, then from `launch` each TLS option present and "--no-openai-gateway".
// Fails with "未找到 zelt-agent 可执行文件".
Result<std::pair<std::filesystem::path, std::vector<std::string>>> build_serve_args(
    std::string_view bind, const std::optional<ServeLaunch>& launch);

// Starts the server detached (own session, no terminal, standard input the null device, output
// and errors appended to the two logs), after this process let go of the inbox owner lock so the
// server can take it; then writes the pid file. Gives the child's process id. Errors:
// "后台启动失败: {}", or the pid file's write error (the child keeps running).
Result<std::uint32_t> spawn_serve_process(std::string_view bind, const ServeLaunch& launch);

// `launch_for_bind`, written as the launch record, then `spawn_serve_process`.
Result<std::uint32_t> start_detached_serve(std::string_view bind);

// The record for a detached start on `bind` with TLS wanted or not: with `tls` and a record
// lacking the certificate or the key, the key set's `server.pem` and `server.key` when both exist;
// without `tls`, no TLS files at all.
ServeLaunch launch_with_tls(std::string_view bind, bool tls);

// `launch_with_tls` written as the launch record (a failure ignored), then `spawn_serve_process`.
Result<std::uint32_t> start_detached_serve_with_tls(std::string_view bind, bool tls);

// Makes sure a server answers on `bind` (or the recorded bind): starts one detached when none does
// and waits for it (40 tries). Error on time-out: "zelt-agent serve 启动超时，请手动执行:
// zelt-agent serve --detach --bind {}" and, when the stderr log has something, its last 15 lines.
Result<void> ensure_serve_running(const std::optional<std::string>& bind, bool tls, const Pause& pause = real_pause);

// `ensure_serve_running` with TLS exactly when the launch record holds it for that bind.
Result<void> ensure_serve_running_as_recorded(const std::optional<std::string>& bind,
                                              const Pause& pause = real_pause);

// Up to `attempts` tries, each probing with the scheme the record suggests and then the other,
// pausing 250 ms between tries. True on the first answer.
bool wait_for_health(std::string_view bind, int attempts, const Pause& pause = real_pause);

// The last `n` lines of a UTF-8 file joined with "\n" (CR before LF dropped); empty when the file
// is missing, unreadable or not UTF-8.
std::string tail_lines(const std::filesystem::path& path, std::size_t n);

enum class DetachOutcome { AlreadyRunning, Started, StartedNotReady, Exited };

struct DetachMessage {
  std::string text;
  bool error = false;  // printed on standard error with exit code 1
};

DetachMessage detach_outcome_message(DetachOutcome outcome, std::uint32_t pid, std::optional<std::uint32_t> listening,
                                     std::string_view bind, const std::filesystem::path& pid_file,
                                     std::string_view recent_output);

// ---- Processes, stop and restart

// True when process `pid` runs the agent program (the process table's test).
using platform::pid_is_agent;

// The processes listening on the bind's port (exact port), ascending; empty when the bind does
// not parse.
std::vector<std::uint32_t> find_listening_pids(std::string_view bind);
std::optional<std::uint32_t> first_listening_pid(std::string_view bind);

// Ends process `pid` (SIGTERM, then SIGKILL); true when it is gone.
bool kill_pid(std::uint32_t pid);

// Ends the server at `bind`: the pid file's process when it is an agent process, then the agent
// processes listening on the bind's port, in up to five passes until no server answers; then
// removes the pid and bind files. A listener that is not an agent process is never ended. Gives
// whether a process was ended. Errors: "bind 地址为空", and
// "zelt-agent serve 仍在运行（{}）。可尝试终端执行: zelt-agent stop" when it still answers.
Result<bool> stop_serve(std::string_view bind, const Pause& pause = real_pause);
Result<bool> stop_serve_resolved(const Pause& pause = real_pause);

// Stops the recorded server (its outcome ignored), pauses 400 ms, then starts a detached server
// on `bind` (or the recorded bind). Gives the new process id.
Result<std::uint32_t> restart_serve(const std::optional<std::string>& bind, const Pause& pause = real_pause);

// ---- Status

struct ServeStatus {
  std::optional<std::uint32_t> pid;
  std::optional<std::uint32_t> listening_pid;
  std::filesystem::path pid_file;
  std::string bind;
  bool autostart = false;
  bool pid_alive = false;
  bool running = false;
};

// The `status` text, every line ending in a line feed.
std::string serve_status(const ServeStatus& status);

}  // namespace zelt::core
