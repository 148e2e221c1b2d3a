// `zelt-agent panel` (alias `gui`): makes sure the background server runs, then starts the
// desktop panel program `zelt-agent-panel`, in the foreground (the command waits for the window
// to close and passes the panel's exit code on) or detached. Stopping the panel never stops the
// server. Main thread.
#pragma once

#include <filesystem>
#include <optional>

#include "base/error.hpp"

namespace zelt::commands {

// The panel program's file name.
inline constexpr const char* kPanelProgram = "zelt-agent-panel";

// The panel program to start: `zelt-agent-panel` beside the running agent `program`; else, only
// when `program` itself lies inside `working_dir` (a development tree), the build output
// "build/bin/zelt-agent-panel" and then "dist/zelt-agent-panel" under `working_dir`. Nothing when
// no candidate is a file. A program taken from an unrelated working folder (a cloned project's
// own build) is never started.
std::optional<std::filesystem::path> find_panel_program(const std::optional<std::filesystem::path>& program,
                                                        const std::optional<std::filesystem::path>& working_dir);

// The error when no panel program was found, with its build and install hints.
Error panel_not_found();

// The whole command. The foreground form ends the process with the panel's exit code when that
// is not 0.
Result<void> launch_panel(bool detach);

}  // namespace zelt::commands
