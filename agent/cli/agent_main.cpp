#include "agent/cli/agent_main.hpp"

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "agent/cli/cli_tree.hpp"
#include "agent/cli/dispatch.hpp"
#include "agent/cli/program_services.hpp"
#include "agent/cli/usage_name.hpp"
#include "agent/core/self_evolution_gate.hpp"
#include "agent/core/version_handover.hpp"
#include "ai/inbox/inbox_owner_lock.hpp"
#include "ai/provider/ledgers/plan_ledger.hpp"
#include "ai/provider/secret_guard_redaction.hpp"
#include "ai/secret_guard/log_hooks.hpp"
#include "base/atomic_write.hpp"
#include "base/debug_text.hpp"
#include "log/console.hpp"
#include "log/log.hpp"

namespace zelt::cli {

namespace {

[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(code);
}

void write_to(OutputStream stream, const std::string& text) {
  std::FILE* out = stream == OutputStream::kStdout ? stdout : stderr;
  std::fwrite(text.data(), 1, text.size(), out);
}

// Fills the seams of the layers below with the services of the layers above them: what the
// session, tool, provider, conversation and server code needs to run a command. Help, version
// and parse errors end the process before this is needed. The order holds: a later part may add
// to what an earlier one installed.
void install_program_services() {
  install_turn_services();
  install_tool_bodies();
  install_team_and_task_services();
  install_store_services();
  install_server_services();
}

}  // namespace

Result<void> run_agent_main(const std::vector<std::string>& args) {
  core::reexec_current_version();

  // Every line the log writes from here on is redacted by the secret guard first, and so is every
  // history and system prompt sent to a model.
  secret_guard::install_secret_guard_log_hooks();
  provider::install_secret_guard_redaction();

  // Only the exact flag counts; as the last argument it is left to the parser, which rejects it.
  // The gate replays its cases through real sessions, so it takes the program's services, but it
  // opens no log files and takes no inbox: it is the only work of its process.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] != core::kSelfEvolutionGateFlag) continue;
    if (i + 1 < args.size()) end_process(core::run_gate_child(args[i + 1], install_program_services));
    break;
  }

  log::init_log_files();
  // Usage buffered for the plan ledger's history is written when the process ends, however it ends
  // (a return from main or std::exit), after every command.
  std::atexit([] { provider::flush_every_plan_ledger(); });
  inbox::take_inbox_owner_lock();
  log::install_console_diagnostics(log::console_options_from_environment(log::kDefaultConsoleDirective));
  const CommandSpec root = build_cli_command();
  ParseOptions options;
  options.usage_name = choose_usage_name(args.empty() ? std::string() : args.front());
  options.style_stdout = ::isatty(STDOUT_FILENO) == 1;
  options.style_stderr = ::isatty(STDERR_FILENO) == 1;
  const std::span<const std::string> rest =
      args.empty() ? std::span<const std::string>() : std::span<const std::string>(args).subspan(1);
  auto parsed = parse_command_line(root, rest, options);
  if (auto* exit = std::get_if<ParseExit>(&parsed)) {
    write_to(exit->stream, exit->text);
    end_process(exit->exit_code);
  }
  install_program_services();
  return dispatch_command(std::get<Cli>(std::move(parsed)));
}

void end_with_threads_running(const Result<void>& outcome) {
  const int code = finish_agent_main(outcome);
  provider::flush_every_plan_ledger();
  base::settle_atomic_writes(std::chrono::seconds(2));
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

int finish_agent_main(const Result<void>& outcome) {
  if (outcome) return 0;
  std::string line = "Error: ";
  base::append_debug_quoted(line, outcome.error().message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 1;
}

}  // namespace zelt::cli
