#include "ai/builtin_tools/shell_tools.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ai/config/folder_authorisation.hpp"
#include "ai/permissions/planner_scope.hpp"
#include "ai/permissions/write_guard.hpp"
#include "ai/secret_guard/secret_redaction.hpp"
#include "ai/secret_guard/shell_secret_scan.hpp"
#include "ai/shell/shell_tool.hpp"
#include "ai/builtin_tools/shell_guards.hpp"
#include "ai/tool_catalog/execute/dispatch_services.hpp"
#include "ai/tool_catalog/execute/workspace_wait.hpp"
#include "base/overloaded.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::tools::builtin {
namespace {

constexpr std::size_t kCheckOutputLimit = 8000;
constexpr std::chrono::milliseconds kCheckPoll{500};

std::optional<std::string> working_folder_of(const config::AiConfig& config) {
  if (!config.project_root || config.project_root->empty()) return std::nullopt;
  return *config.project_root;
}

std::optional<permissions::SessionGrants> session_grants(const ToolContext& context) {
  if (!context.session_permission_categories) return std::nullopt;
  return permissions::SessionGrants(context.session_permission_categories->begin(),
                                    context.session_permission_categories->end());
}

// A shell run of the context's project: its folder, terminal settings, permissions and session
// categories.
template <class Request>
Request shell_request(std::string_view command, const ToolContext& context) {
  const auto& config = context_config(context);
  Request request;
  request.command = std::string(command);
  request.working_folder = working_folder_of(config);
  request.terminal = config.task.terminal;
  request.permissions = config.permissions;
  request.granted = session_grants(context);
  return request;
}

std::uint64_t elapsed_secs(const shell::BackgroundShell& shell, std::uint64_t now_secs) {
  return now_secs > shell.started_at ? now_secs - shell.started_at : 0;
}

std::string status_text(const shell::BackgroundShell& shell, std::uint64_t now_secs, bool in_listing) {
  return std::visit(base::Overloaded{
                        [&](const shell::BackgroundShellRunning&) {
                          return in_listing ? fmt::format("🔄 运行中（{}s）", elapsed_secs(shell, now_secs))
                                            : fmt::format("🔄 运行中（已运行 {}s）", elapsed_secs(shell, now_secs));
                        },
                        [&](const shell::BackgroundShellExited&) {
                          return fmt::format("✅ 已完成 (exit={})", shell.exit_code.value_or(-1));
                        },
                        [](const shell::BackgroundShellFailed& failed) { return fmt::format("❌ 失败: {}", failed.message); },
                    },
                    shell.status);
}

std::string promoted_text(std::string_view id, std::string_view command, bool english) {
  if (english)
    return fmt::format(
        "This command is expected to exceed the sync limit and was auto-promoted to a background task: `{}`\nCommand: "
        "{}\n\nUse bg_shell(action=check, task_id=\"{}\", wait_secs=180) to wait for the result; do not start it again.",
        id, command, id);
  return fmt::format(
      "该命令预计超过同步上限，已自动转入后台任务: `{}`\n命令: {}\n\n用 bg_shell(action=check, task_id=\"{}\", "
      "wait_secs=180) 等待并取结果；不要重复启动同一命令。",
      id, command, id);
}

ToolBodyOutcome from_shell(shell::ShellOutcome outcome) {
  if (!outcome) return ToolBodyOutcome::failed(std::move(outcome.error()));
  return ToolBodyOutcome::output(std::move(*outcome));
}

// The synchronous run behind the workspace lock; `other_on_busy` makes a time-out an early
// refusal (the dispatcher's road) instead of the tool's error (the approved road).
ToolBodyOutcome run_behind_workspace_lock(std::string_view command, const ToolBodyCall& call, bool other_on_busy) {
  auto hold = wait_for_workspace(call.context, call.dispatch_name);
  if (!hold) {
    if (other_on_busy) return ToolBodyOutcome::refused(std::move(hold.error().message));
    return ToolBodyOutcome::failed(std::move(hold.error().message));
  }
  std::vector<chat::AppAction> discarded;
  return from_shell(run_shell_recorded(command, call.context, call.ide_actions ? call.ide_actions : &discarded));
}

ToolBodyOutcome run_shell_command_dispatcher(const ToolBodyCall& call) {
  auto command = guard_shell_command(call.arguments, call.context);
  if (!command) return ToolBodyOutcome::refused(std::move(command.error()));
  if (is_long_running_command(*command)) {
    const std::string id = start_background_shell(*command, call.context);
    return ToolBodyOutcome::direct(promoted_text(id, *command, replies_in_english(context_config(call.context))));
  }
  return run_behind_workspace_lock(*command, call, true);
}

ToolBodyOutcome run_shell_command_approved(const ToolBodyCall& call) {
  auto command = guard_shell_command(call.arguments, call.context);
  if (!command) return ToolBodyOutcome::refused(std::move(command.error()));
  if (is_long_running_command(*command))
    return ToolBodyOutcome::output(fmt::format(
        "❌ 该命令预计超过 run_shell_command 的 120 秒同步上限。请改用 `bg_shell` 启动后台任务，再用 `check_bg_shell` "
        "查询结果。\n命令: {}",
        *command));
  return run_behind_workspace_lock(*command, call, false);
}

ToolBodyOutcome terminal_command_approved(const ToolBodyCall& call) {
  auto hold = wait_for_workspace(call.context, call.dispatch_name);
  if (!hold) return ToolBodyOutcome::failed(std::move(hold.error().message));
  auto command = required_str_arg(call.arguments, "command");
  if (!command) return ToolBodyOutcome::refused(std::move(command.error()));
  return from_shell(run_shell_recorded(*command, call.context, call.ide_actions));
}

ToolBodyOutcome bg_shell_body(const ToolBodyCall& call) {
  auto command = guard_shell_command(call.arguments, call.context);
  if (!command) return ToolBodyOutcome::refused(std::move(command.error()));
  const std::string id = start_background_shell(*command, call.context);
  return ToolBodyOutcome::output(fmt::format(
      "后台任务已启动: `{}`\n命令: {}\n\n用 bg_shell(action=check, task_id=\"{}\", wait_secs=180) "
      "阻塞等待并取结果；测试/验证任务必须等 check 返回 exit_code 后再下结论（DoD 验证依赖 check 结果）",
      id, *command, id));
}

ToolBodyOutcome check_bg_shell_body(const ToolBodyCall& call) {
  auto text = check_bg_shell_text(call.arguments);
  if (!text) return ToolBodyOutcome::refused(std::move(text.error()));
  return ToolBodyOutcome::output(std::move(*text));
}

ToolBodyOutcome list_bg_shells_body(const ToolBodyCall&) {
  auto text = list_bg_shells_text(shell::list_background_shells(), base::unix_now_secs());
  if (!text) return ToolBodyOutcome::direct("当前没有后台 shell 任务");
  return ToolBodyOutcome::output(std::move(*text));
}

// The site copier behind the workspace lock.
ToolBodyOutcome copy_website_body(const ToolBodyCall& call) {
  auto hold = wait_for_workspace(call.context, call.dispatch_name);
  if (!hold) return ToolBodyOutcome::refused(std::move(hold.error().message));
  auto copied = dispatch_services()->copy_website(call.arguments, call.context);
  if (!copied) return ToolBodyOutcome::failed(std::move(copied.error()));
  return ToolBodyOutcome::output(std::move(*copied));
}

ToolBodyOutcome cancel_bg_shell_body(const ToolBodyCall& call) {
  return ToolBodyOutcome::output(cancel_bg_shell_text(call.arguments));
}

}  // namespace

std::expected<std::string, std::string> guard_shell_command(const nlohmann::json& arguments,
                                                            const ToolContext& context) {
  auto command = required_str_arg(arguments, "command");
  if (!command) return command;
  const auto& config = context_config(context);
  const auto work_root = config::resolve_workspace_root(config);
  if (auto refused = permissions::guard_shell_write(*command, work_root, arguments, &config.external_write_guard))
    return std::unexpected(std::move(*refused));
  if (auto refused = permissions::check_shell_planner_write_scope(*command, work_root, context.planner_write_scope))
    return std::unexpected(std::move(*refused));
  secret_guard::scan_shell_command_secrets(*command);
  return command;
}

shell::ShellOutcome run_shell_recorded(std::string_view command, const ToolContext& context,
                                       std::vector<chat::AppAction>* ide_actions) {
  auto request = shell_request<shell::ShellToolRequest>(command, context);
  request.timeout_secs = context_config(context).task.tool_soft_timeout_secs;
  auto outcome = shell::run_shell_tool(request);
  if (ide_actions) {
    const std::string& output = outcome ? *outcome : outcome.error();
    ide_actions->push_back(chat::app_action::ConsoleLog{secret_guard::redact_secrets_in_text(command),
                                                        secret_guard::redact_secrets_in_text(output)});
  }
  return outcome;
}

std::string start_background_shell(std::string_view command, const ToolContext& context) {
  auto request = shell_request<shell::BackgroundShellRequest>(command, context);
  request.session_id = context.session_id;
  return shell::spawn_background_shell(request);
}

std::chrono::seconds check_wait_duration(std::uint64_t wait_secs) {
  return std::chrono::seconds(std::min(wait_secs, kCheckWaitCapSecs));
}

std::uint64_t remaining_estimate_secs(std::uint64_t elapsed_secs) {
  return std::min<std::uint64_t>(std::max<std::uint64_t>(2 * elapsed_secs, 30), 300);
}

std::expected<std::string, std::string> check_bg_shell_text(const nlohmann::json& arguments,
                                                            const base::WallClock& now,
                                                            const BackgroundShellWaiter& waiter) {
  auto id = required_str_arg(arguments, "task_id");
  if (!id) return id;
  const std::uint64_t wait_secs = optional_count_arg(arguments, "wait_secs").value_or(0);
  const auto wait = wait_secs > 0 ? std::chrono::milliseconds(check_wait_duration(wait_secs)) : std::chrono::milliseconds(0);
  const auto shell = waiter(*id, wait, kCheckPoll);
  if (!shell) return fmt::format("后台任务 `{}` 不存在（可能已过期）", *id);
  const std::uint64_t now_secs = base::unix_secs_at(now());
  std::string text = fmt::format("任务 `{}`: {}\n命令: {}\n\nstdout:\n{}\n\nstderr:\n{}", *id,
                                 status_text(*shell, now_secs, false), shell->command,
                                 base::truncate_with_note(shell->stdout_text, kCheckOutputLimit),
                                 base::truncate_with_note(shell->stderr_text, kCheckOutputLimit));
  if (base::count_code_points(shell->stdout_text) > kCheckOutputLimit ||
      base::count_code_points(shell->stderr_text) > kCheckOutputLimit)
    text += "\n\n（输出已截断到 8000 字符：把命令重定向到 worktree 内的文件后用 read_file 分页读取，或缩小过滤条件 / 用 "
            "head、tail。）";
  if (std::holds_alternative<shell::BackgroundShellExited>(shell->status) && shell->exit_code.value_or(-1) == -1 &&
      base::is_unicode_blank(shell->stderr_text))
    text += "\n\n⚠️ exit=-1 且 stderr 为空：进程很可能是被信号杀死的（包括 `pkill -f` 匹配到自身/父 shell，或服务重启杀掉执行链）。"
            "请检查命令是否杀了自身或祖先进程；查进程用 `pgrep -af` + 精确 PID `kill`，不要再原样重试。";
  if (shell->running()) {
    const std::uint64_t elapsed = elapsed_secs(*shell, now_secs);
    text += fmt::format(
        "\n\n（任务仍在运行：已运行 {}s，保守预估还需 ≤{}s。不要连续轮询——可直接用 wait_secs=60 一次性等待，或先处理其他步骤；"
        "任务完成后状态会自动推送给你，无需再查。若超过 300s 仍未完成，请检查 stderr 或告知用户。）",
        elapsed, remaining_estimate_secs(elapsed));
  }
  return text;
}

std::optional<std::string> list_bg_shells_text(std::vector<shell::BackgroundShell> shells, std::uint64_t now_secs) {
  if (shells.empty()) return std::nullopt;
  std::stable_sort(shells.begin(), shells.end(), shell::background_shell_order);
  std::string text = fmt::format("共 {} 个后台任务：\n", shells.size());
  for (const auto& shell : shells)
    text += fmt::format("  `{}` {} — {}\n", shell.id, status_text(shell, now_secs, true), shell.command);
  return text;
}

std::string cancel_bg_shell_text(const nlohmann::json& arguments) {
  const auto id = optional_str_arg(arguments, "task_id");
  const std::size_t count = id && !id->empty() ? (cancel_background_shell(*id) ? 1 : 0)
                                               : shell::cancel_all_background_shells();
  if (count > 0) return fmt::format("已请求取消 {} 个后台任务；终止进程树需要短暂时间。", count);
  return "没有找到正在运行的后台任务（可能已完成或 task_id 不存在）";
}

void register_shell_tool_bodies() {
  register_tool_body("run_shell_command", ToolRoad::Dispatcher, run_shell_command_dispatcher);
  register_tool_body("run_shell_command", ToolRoad::Approved, run_shell_command_approved);
  register_tool_body("terminal_command", ToolRoad::Approved, terminal_command_approved);
  register_tool_body("bg_shell", ToolRoad::Both, bg_shell_body);
  register_tool_body("check_bg_shell", ToolRoad::Dispatcher, check_bg_shell_body);
  register_tool_body("list_bg_shells", ToolRoad::Dispatcher, list_bg_shells_body);
  register_tool_body("cancel_bg_shell", ToolRoad::Dispatcher, cancel_bg_shell_body);
  // Without a site copier the name stays unregistered (its road's fallback answers).
  register_tool_body("copy_website", ToolRoad::Dispatcher, copy_website_body,
                     [] { return static_cast<bool>(dispatch_services()->copy_website); });
}

}  // namespace zelt::tools::builtin
