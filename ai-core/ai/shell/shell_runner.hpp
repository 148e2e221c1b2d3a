// The one routine every shell command of the agent ends in: it starts a prepared process command
// with piped output, drains both streams on reader threads, and polls every 40 ms for the end of
// the process, the cancellation of the calling thread's turn (tools::current_turn_context) and
// the deadline. When it gives up it kills the whole process tree (the child leads its own process
// group). Blocking; callers that must not block run it on a thread of their own. No state.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/process.hpp"

namespace zelt::shell {

// Success: "exit={}\nstdout:\n{}\nstderr:\n{}"; failure: the message saying why there is no
// result. Both go to the model as they are.
using ShellOutcome = std::expected<std::string, std::string>;

// Each stream keeps at most this many bytes: its first and last halves with
// base::kTruncationMarker between, so an endless writer (`yes`) cannot exhaust memory.
inline constexpr std::size_t kStreamKeepBytes = 8 * 1024 * 1024;

// After the child has exited, readers wait this long for a descendant that still holds a pipe
// (`server &`), then stop reading.
inline constexpr std::chrono::milliseconds kReaderGrace{1000};

// Runs `command` (standard input the null device, output piped, its own process group) with the
// time limit `timeout`; `display` is the command text the failure messages quote. A child ended
// by a signal prints exit=-1. Failures: "命令启动失败: …", "等待进程退出失败: …", the abort
// text on turn cancellation and the time-out text naming the whole seconds.
ShellOutcome run_shell_command_fn(base::ProcessCommand command, std::chrono::nanoseconds timeout,
                                  std::string_view display);

// The same with `input` on the child's standard input, a pipe closed once it is written (the null
// device when `input` is empty).
ShellOutcome run_shell_command_with_input(base::ProcessCommand command, std::chrono::nanoseconds timeout,
                                          std::string_view display, std::string input);

// Kills the child's process group and collects the child; how the child ended, when it could be
// collected. A child that had already ended keeps its own exit status, and what is left of its
// group is ended all the same.
std::optional<base::ExitStatus> kill_process_tree(base::Process& child);

}  // namespace zelt::shell
