// Running one verification command: the program with its arguments started directly (no shell)
// in the project root, in a process group of its own, standard input empty and both output
// streams drained by a reader thread each that keeps the last 2 MiB. The calling thread polls in
// 50 ms steps (waiting on the child's exit descriptor) for the end, the cancel flag and the
// time-out; on a time-out or a cancel, and after the app phase's command has ended, the whole
// process group is killed. Blocks the calling thread; the reader threads end before it returns.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "ai/verify_loop/verify_config.hpp"
#include "base/error.hpp"

namespace zelt::verify_loop {

inline constexpr std::size_t kPipeTailBytes = 2 * 1024 * 1024;
inline constexpr std::chrono::milliseconds kVerifyPollStep{50};
inline constexpr std::string_view kPipeTailNotice = "[输出超过 2 MB，仅保留最后 2 MB]\n";

// What a run is given besides the command. `now` is the clock of the time-out and the durations
// (tests move it instead of waiting); `on_poll`, when set, is called on the calling thread after
// every poll step (the session takes its turn's commands there, a cancel among them).
struct VerifyRunHooks {
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<void()> on_poll;
};

enum class CommandEnding { Exited, TimedOut, Cancelled };

struct VerifyCommandOutput {
  std::string stdout_text;
  std::string stderr_text;
  // The exit code when the process ended by itself with one; absent when it was killed.
  std::optional<std::int32_t> exit_code;
  std::chrono::milliseconds elapsed{0};
  CommandEnding ending = CommandEnding::Exited;
};

// The command line for display: the program, or the program, a space and the arguments joined by
// single spaces.
std::string verify_command_text(const VerifyCommand& command);

// Runs `command` under `timeout_secs` and `cancel`. Errors: "启动验证命令失败（{}）: {}" (the
// command line and the system's error) and "等待验证命令退出失败: {}" (after killing the group).
Result<VerifyCommandOutput> run_verify_command(const std::filesystem::path& project_root, const VerifyCommand& command,
                                               std::uint64_t timeout_secs, const std::atomic<bool>& cancel,
                                               bool is_app_phase, const VerifyRunHooks& hooks = {});

// The bytes a pipe delivered, at most the last kPipeTailBytes of them, and whether older bytes
// were dropped.
struct PipeTail {
  std::string bytes;
  bool dropped = false;
};

// Reads `fd` in chunks of up to 8192 bytes until the end of the stream, a read error or `stop`;
// keeps the tail. The cut moves forward to the start of a UTF-8 character, so what is kept never
// begins inside one. Does not close `fd`.
PipeTail read_pipe_tail(int fd, const std::atomic<bool>& stop);

// The decoded text of a tail (decode_process_output), with kPipeTailNotice in front when bytes
// were dropped.
std::string pipe_tail_text(const PipeTail& tail);

}  // namespace zelt::verify_loop
