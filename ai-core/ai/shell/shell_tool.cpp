#include "ai/shell/shell_tool.hpp"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "ai/sandbox/docker_probe.hpp"
#include "ai/sandbox/exec_audit.hpp"
#include "ai/sandbox/execution_boundary.hpp"
#include "ai/shell/shell_command.hpp"
#include "ai/shell/shell_precheck.hpp"
#include "ai/tool_catalog/registry/turn_context.hpp"

namespace zelt::shell {

namespace {

struct SandboxLabel {
  const char* label = "none";
  const char* enforcement = "none";
};

SandboxLabel sandbox_label(const config::TerminalBackendSettings& terminal) {
  switch (terminal.backend) {
    case config::TerminalBackend::Local:
      if (terminal.os_sandbox != config::OsSandboxMode::Off && sandbox::is_docker_available()) return {"docker", "full"};
      return {};
    case config::TerminalBackend::Docker: return {"docker", terminal.docker_sandbox ? "full" : "partial"};
    case config::TerminalBackend::Ssh: return {};
  }
  return {};
}

std::string join_warnings(const std::vector<std::string>& warnings) {
  std::string out;
  for (const auto& w : warnings) {
    if (!out.empty()) out += " · ";
    out += w;
  }
  return out;
}

}  // namespace

std::uint64_t clamp_shell_timeout(std::uint64_t seconds) { return std::clamp<std::uint64_t>(seconds, 1, 120); }

bool runs_bare(const std::optional<config::TerminalBackendSettings>& terminal) {
  if (!terminal) return true;
  switch (terminal->backend) {
    case config::TerminalBackend::Ssh: return true;
    case config::TerminalBackend::Docker: return false;
    case config::TerminalBackend::Local:
      return terminal->os_sandbox == config::OsSandboxMode::Off || !sandbox::is_docker_available();
  }
  return true;
}

ShellOutcome run_shell_tool(const ShellToolRequest& request) {
  const bool bare = runs_bare(request.terminal);
  const auto* terminal = request.terminal ? &*request.terminal : nullptr;
  const auto* granted = request.granted ? &*request.granted : nullptr;
  auto warnings = precheck_shell_command(request.command, request.permissions, granted, bare, terminal);
  if (!warnings) return std::unexpected(warnings.error());

  sandbox::BoundedCommand bounded = sandbox::host_command(request.command);
  if (terminal) {
    auto wrapped = sandbox::apply_execution_boundary(*terminal, request.command, request.working_folder);
    if (!wrapped) return std::unexpected(wrapped.error());
    bounded = std::move(*wrapped);
  }
  if (auto sudo = check_sudo_permission(bounded.line, request.permissions.system.shell, request.permissions.system.sudo);
      !sudo)
    return std::unexpected(sudo.error());
  sandbox::append_exec_audit("shell", "run_shell", bounded.line);

  std::string notice;
  const SandboxLabel label = terminal ? sandbox_label(*terminal) : SandboxLabel{};
  if (terminal && std::string_view(label.enforcement) != "full")
    notice += fmt::format("[sandbox:{} enforcement:{}] 当前执行边界不是 full，隔离可能不足。\n", label.label,
                          label.enforcement);
  if (!warnings->empty()) notice += fmt::format("[sandbox:{}] {}\n", label.label, join_warnings(*warnings));

  sandbox::ClientCommand command = build_shell_command(bounded);
  // Inside a container the folder is mounted; the client itself runs where the agent runs.
  if (request.working_folder && bounded.kind == sandbox::BoundaryKind::Host)
    command.command.current_dir(*request.working_folder);

  tools::TurnContextHandle context = tools::current_turn_context();
  if (std::getenv("EVAL_DEBUG") != nullptr)
    std::fprintf(stderr, "--- [shell] cancel_some=%s\n", context ? "true" : "false");
  const std::uint64_t limit = clamp_shell_timeout(request.timeout_secs);

  auto answer = std::make_shared<std::promise<ShellOutcome>>();
  auto outcome = answer->get_future();
  std::thread([answer, command = std::move(command), limit, line = bounded.line, context]() mutable {
    tools::ScopedTurnContext installed(std::move(context));
    answer->set_value(
        run_shell_command_with_input(std::move(command.command), std::chrono::seconds(limit), line,
                                     std::move(command.input)));
  }).detach();

  if (outcome.wait_for(std::chrono::seconds(limit) + request.worker_grace) != std::future_status::ready)
    return std::unexpected(fmt::format("命令执行超时（超过 {} 秒）。长时间运行的任务请在终端中手动执行。\n命令: {}",
                                       limit, bounded.line));
  ShellOutcome result;
  try {
    result = outcome.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string("命令执行异常（线程崩溃）"));
  }
  if (result && bounded.kind == sandbox::BoundaryKind::Container)
    if (auto hint = sandbox::docker_daemon_down_hint(*terminal, *result)) *result += "\n" + *hint;
  if (result && !notice.empty()) return notice + *result;
  return result;
}

}  // namespace zelt::shell
