// The main routine of zelt-agent: everything between the start of the process and the chosen
// subcommand, in a fixed order, and how the process ends.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"

namespace zelt::cli {

// Runs the program on the process arguments `args` (the program path first, raw bytes), in this
// order: hand-over to the installed current version; the hidden gate argument (which runs only
// the self-evolution gate and ends the process with its code); the log files; the inbox owner
// lock; the console diagnostics with the directive "zelt_agent=info"; parsing (help, version and
// parse errors end the process with 0 or 2); the services the commands run on; the dispatch.
// Gives the handler's outcome; some handlers end the process themselves. Main thread, once per
// process.
Result<void> run_agent_main(const std::vector<std::string>& args);

// Turns the outcome into the process exit code: 0 on success; otherwise writes "Error: " and the
// error's debug form (the quoted, escaped text) and a line break to standard error and gives 1.
int finish_agent_main(const Result<void>& outcome);

// Ends the process of a command that leaves threads of its own running when it is done (a
// server's connection, heartbeat, bot and outbox workers): the exit code and error line of
// finish_agent_main, after the plan ledgers' pending usage is written and standard output and
// error are flushed, but without the program's static destructors, which would tear down what
// those threads still use. Whatever must survive the process was saved by the command itself.
[[noreturn]] void end_with_threads_running(const Result<void>& outcome);

}  // namespace zelt::cli
