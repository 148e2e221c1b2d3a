// The model's checks of its own work in the project: `get_diagnostics` runs the project's
// compile checker, `run_project_tests` its tests (and may record the outcome as test evidence on a
// work item of the project's organisation). Both choose their command from the project's marker
// files (project_command.hpp), start it in the workspace root with an argument list, and bound it
// by run_with_time_limit. They block the calling thread for at most the limit; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"
#include "base/process_command.hpp"

namespace zelt::tools::builtin {

// The limit of one checker or test run in seconds: `task.tool_hard_timeout_secs`, raised to 180.
std::uint64_t project_run_limit_secs(const config::AiConfig& config);

// What a bounded run gives back: the exit code (-1 for a process ended by a signal) and both
// streams as the process wrote them.
struct BoundedRunOutput {
  std::int32_t exit_code = 0;
  std::string out;
  std::string err;
};

// Runs `command` (hidden, its working folder set by the caller) with both pipes read while it
// runs and standard input on the null device, so it never waits for the chat's keyboard. After
// `limit_secs` the whole process group of the child is killed (the child starts in a group of its
// own) and the error is the time-out text naming the limit; a start or wait failure gives the
// operating system's text.
std::expected<BoundedRunOutput, std::string> run_with_time_limit(base::ProcessCommand command,
                                                                 std::uint64_t limit_secs);

// The monotonic clock of the diagnostics cache; tests pass their own.
using DiagnosticsClock = std::function<std::chrono::steady_clock::time_point()>;

// `get_diagnostics`: the checker's result for the workspace root (counts line, the first 150
// lines of its output), answered from the process-wide cache for the same root within 44 whole
// seconds ("[缓存 · {}s 前]"); the fixed advice when the project type is unknown (a success);
// require_workspace_root's text, or "执行诊断命令失败（{label}）: {error}" when the checker cannot
// be run to its end. A checker that exits other than 0 counts as failed whatever it printed.
std::expected<std::string, std::string> get_diagnostics(const ToolContext& context,
                                                        const DiagnosticsClock& now = {});

// `run_project_tests`: the project's test command (with `filter` as its own argument in the
// runner's form) under the limit; the title by the exit code, the last 120 lines of its output,
// and with `work_item_id` the note of the test evidence recorded on that item. Errors: the
// workspace root's text, the fixed text when no test entry is known, "无法执行 `{command}`:
// {error}" when the command cannot be run to its end.
std::expected<std::string, std::string> run_project_tests(const nlohmann::json& arguments, const ToolContext& context);

}  // namespace zelt::tools::builtin
