#include "ai/shell/background_shell.hpp"

#include <charconv>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "ai/sandbox/exec_audit.hpp"
#include "ai/sandbox/execution_boundary.hpp"
#include "ai/shell/shell_command.hpp"
#include "ai/shell/shell_precheck.hpp"
#include "ai/shell/shell_runner.hpp"
#include "ai/shell/shell_tool.hpp"
#include "ai/tool_catalog/registry/turn_context.hpp"
#include "base/text_truncate.hpp"
#include "base/time.hpp"
#include "task-governor/workspace_writers.hpp"

namespace zelt::shell {

namespace {

constexpr auto kBackgroundLimit = std::chrono::seconds(86400);

struct CancelEntry {
  base::CancelFlag flag;
  std::optional<std::string> session_id;
};

// Three locks, never two held at once.
struct Registries {
  std::mutex id_mu;
  std::uint64_t last_id = 0;  // guarded by id_mu
  std::mutex shells_mu;
  std::map<std::string, BackgroundShell> shells;  // guarded by shells_mu
  std::mutex cancel_mu;
  std::map<std::string, CancelEntry> cancels;  // guarded by cancel_mu
};

// Never destroyed: a background shell's thread is detached and may still finish (and store its
// outcome) while the process exits.
Registries& registries() {
  static auto* instance = new Registries;
  return *instance;
}

void store_outcome(BackgroundShell& shell, const ShellOutcome& outcome, bool cancelled) {
  if (!outcome) {
    shell.status = BackgroundShellFailed{cancelled ? std::string("已取消") : outcome.error()};
    return;
  }
  std::string_view text = *outcome;
  if (text.starts_with("exit=")) {
    const auto line_end = text.find('\n');
    const std::string_view code = text.substr(5, line_end == std::string_view::npos ? std::string_view::npos : line_end - 5);
    std::int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(code.data(), code.data() + code.size(), value);
    if (ec == std::errc() && ptr == code.data() + code.size()) shell.exit_code = value;
    const std::string_view rest = line_end == std::string_view::npos ? std::string_view() : text.substr(line_end + 1);
    if (const auto out_at = rest.find("stdout:\n"); out_at != std::string_view::npos) {
      const std::string_view after = rest.substr(out_at + 8);
      const auto err_at = after.find("\nstderr:\n");
      shell.stdout_text = std::string(after.substr(0, err_at));
      if (err_at != std::string_view::npos) shell.stderr_text = std::string(after.substr(err_at + 9));
    }
  }
  shell.status = BackgroundShellExited{};
}

void run_background_shell(sandbox::BoundedCommand bounded, std::optional<std::string> working_folder, std::string id,
                          base::CancelFlag flag) {
  auto context = std::make_shared<tools::TurnContext>();
  context->cancel = flag;
  tools::ScopedTurnContext installed(std::move(context));
  std::optional<std::uint64_t> writer;
  if (working_folder)
    writer = governor::register_workspace_writer(*working_folder,
                                                 "bg_shell: " + std::string(base::prefix_chars(bounded.line, 120)));
  sandbox::ClientCommand command = build_shell_command(bounded);
  if (working_folder && bounded.kind == sandbox::BoundaryKind::Host) command.command.current_dir(*working_folder);
  const ShellOutcome outcome =
      run_shell_command_with_input(std::move(command.command), kBackgroundLimit, bounded.line, std::move(command.input));
  const bool cancelled = base::is_cancelled(flag);
  auto& r = registries();
  {
    std::lock_guard lock(r.shells_mu);
    if (auto it = r.shells.find(id); it != r.shells.end()) store_outcome(it->second, outcome, cancelled);
  }
  {
    std::lock_guard lock(r.cancel_mu);
    r.cancels.erase(id);
  }
  if (writer) governor::unregister_workspace_writer(*writer);
}

std::optional<BackgroundShell> find_copy(const std::string& id) {
  auto& r = registries();
  std::lock_guard lock(r.shells_mu);
  const auto it = r.shells.find(id);
  if (it == r.shells.end()) return std::nullopt;
  return it->second;
}

std::vector<BackgroundShell> finished(bool mark) {
  auto& r = registries();
  std::lock_guard lock(r.shells_mu);
  std::vector<BackgroundShell> out;
  for (auto& [id, shell] : r.shells) {
    if (shell.running() || shell.reported) continue;
    out.push_back(shell);
    if (mark) shell.reported = true;
  }
  return out;
}

}  // namespace

std::string spawn_background_shell(const BackgroundShellRequest& request) {
  auto& r = registries();
  std::string id;
  {
    std::lock_guard lock(r.id_mu);
    id = "bg_" + std::to_string(++r.last_id);
  }
  BackgroundShell shell;
  shell.id = id;
  shell.command = request.command;
  shell.started_at = base::unix_now_secs();
  shell.session_id = request.session_id;
  const auto refuse = [&](std::string message) {
    shell.status = BackgroundShellFailed{std::move(message)};
    std::lock_guard lock(r.shells_mu);
    r.shells[id] = shell;
    return id;
  };

  const bool bare = runs_bare(request.terminal);
  const auto* terminal = request.terminal ? &*request.terminal : nullptr;
  const auto* granted = request.granted ? &*request.granted : nullptr;
  if (auto checked = precheck_shell_command(request.command, request.permissions, granted, bare, terminal); !checked)
    return refuse(checked.error());
  sandbox::BoundedCommand bounded = sandbox::host_command(request.command);
  if (terminal) {
    auto wrapped = sandbox::apply_execution_boundary(*terminal, request.command, request.working_folder);
    if (!wrapped) return refuse(wrapped.error());
    bounded = std::move(*wrapped);
  }
  if (auto sudo = check_sudo_permission(bounded.line, request.permissions.system.shell, request.permissions.system.sudo);
      !sudo)
    return refuse(sudo.error());
  // Everything that runs is audited, background shells included.
  sandbox::append_exec_audit("shell", "bg_shell", bounded.line);

  shell.command = bounded.line;
  shell.status = BackgroundShellRunning{};
  {
    std::lock_guard lock(r.shells_mu);
    r.shells[id] = shell;
  }
  auto flag = base::make_cancel_flag();
  {
    std::lock_guard lock(r.cancel_mu);
    r.cancels[id] = {flag, request.session_id};
  }
  std::thread(run_background_shell, std::move(bounded), request.working_folder, id, flag).detach();
  return id;
}

std::optional<BackgroundShell> wait_background_shell(const std::string& id, std::chrono::milliseconds wait,
                                                     std::chrono::milliseconds poll) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    auto copy = find_copy(id);
    if (!copy || !copy->running()) return copy;
    if (std::chrono::steady_clock::now() >= deadline) return get_background_shell(id);
    std::this_thread::sleep_for(poll);
  }
}

std::optional<BackgroundShell> get_background_shell(const std::string& id) { return find_copy(id); }

std::vector<BackgroundShell> list_background_shells() {
  auto& r = registries();
  std::lock_guard lock(r.shells_mu);
  std::vector<BackgroundShell> out;
  for (const auto& [id, shell] : r.shells) out.push_back(shell);
  return out;
}

std::vector<BackgroundShell> peek_finished_background_shells() { return finished(false); }
std::vector<BackgroundShell> take_finished_background_shells() { return finished(true); }

std::size_t cancel_all_background_shells() {
  auto& r = registries();
  std::lock_guard lock(r.cancel_mu);
  for (auto& [id, entry] : r.cancels) entry.flag->store(true, std::memory_order_release);
  return r.cancels.size();
}

std::size_t cancel_session_background_shells(const std::string& session_id) {
  auto& r = registries();
  std::lock_guard lock(r.cancel_mu);
  std::size_t count = 0;
  for (auto& [id, entry] : r.cancels) {
    if (entry.session_id != session_id) continue;
    entry.flag->store(true, std::memory_order_release);
    ++count;
  }
  return count;
}

bool cancel_background_shell(const std::string& id) {
  auto& r = registries();
  std::lock_guard lock(r.cancel_mu);
  const auto it = r.cancels.find(id);
  if (it == r.cancels.end()) return false;
  it->second.flag->store(true, std::memory_order_release);
  return true;
}

}  // namespace zelt::shell
