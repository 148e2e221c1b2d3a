// The commands that run the agent server in the background and control it: `serve --detach`,
// `install`, `uninstall`, `status`, `stop`, `restart`, `quit-gui` and `quit`. Each prints its
// lines to standard output; errors are returned for the caller to show. Main thread.
#pragma once

#include <optional>
#include <string>

#include "agent/commands/serve_command.hpp"
#include "base/error.hpp"

namespace zelt::commands {

// The detached start and its report; the Exited report goes to standard error and ends the
// process with exit code 1.
Result<void> run_serve_detach(const ServeRequest& request);

// Copies the running program beside itself as "zelk" and "zelt", one line per copy; fails only
// when the program's path or folder is unknown.
Result<void> create_cli_aliases();

Result<void> run_install(const std::string& bind, bool aliases, bool autostart, bool start);
Result<void> run_uninstall();
Result<void> run_status();
Result<void> run_stop();
Result<void> run_restart(const std::optional<std::string>& bind);
Result<void> run_quit_gui();
Result<void> run_quit(bool serve_only);

}  // namespace zelt::commands
