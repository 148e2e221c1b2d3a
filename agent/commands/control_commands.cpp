#include "agent/commands/control_commands.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "agent/core/autostart.hpp"
#include "agent/core/panel_control.hpp"
#include "agent/core/running_executable.hpp"
#include "agent/core/serve_control.hpp"

namespace zelt::commands {

namespace fs = std::filesystem;

namespace {

void print_line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

Result<void> run_serve_detach(const ServeRequest& request) {
  const std::string bind = core::normalize_bind_arg(request.bind);
  ZELT_TRY(core::write_serve_launch(build_serve_launch(bind, request.tls_cert, request.tls_key, request.tls_client_ca,
                                                       request.no_tls, request.no_openai_gateway)));
  core::DetachOutcome outcome = core::DetachOutcome::AlreadyRunning;
  std::uint32_t pid = 0;
  if (!core::probe_serve_alive(bind)) {
    pid = ZELT_TRY(core::start_detached_serve(bind));
    if (core::wait_for_health(bind, 40)) {
      ZELT_TRY(core::write_pid_file(pid, bind));
      outcome = core::DetachOutcome::Started;
    } else {
      outcome = core::pid_is_agent(pid) ? core::DetachOutcome::StartedNotReady : core::DetachOutcome::Exited;
    }
  }
  const core::DetachMessage message =
      core::detach_outcome_message(outcome, pid, core::first_listening_pid(bind), bind, core::pid_file_path(),
                                   core::tail_lines(core::stdout_log_path(), 8));
  if (message.error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", message.text.c_str());
    std::fflush(stderr);
    std::exit(1);
  }
  print_line(message.text);
  return {};
}

Result<void> create_cli_aliases() {
  const auto program = core::running_executable_path();
  if (!program) return std::unexpected(Error("无法确定可执行文件路径"));
  const fs::path folder = program->parent_path();
  if (folder.empty()) return std::unexpected(Error("无法确定可执行文件目录"));
  for (const char* name : {"zelk", "zelt"}) {
    const fs::path alias = folder / name;
    std::error_code ec;
    fs::copy_file(*program, alias, fs::copy_options::overwrite_existing, ec);
    if (ec)
      print_line(fmt::format("⚠ 创建别名 {} 失败: {}", name, ec.message()));
    else
      print_line(fmt::format("✓ 已创建别名: {}", alias.string()));
  }
  return {};
}

Result<void> run_install(const std::string& bind_option, bool aliases, bool autostart, bool start) {
  const std::string bind = core::normalize_bind_arg(bind_option);
  if (!aliases && !autostart && !start) {
    print_line("请指定 --autostart / --start / --aliases");
    print_line("示例: zelt-agent install --autostart --start");
    print_line("别名: zelt-agent install --aliases  # 创建 zelk / zelt 快捷命令");
    return {};
  }
  if (aliases) ZELT_TRY(create_cli_aliases());
  if (autostart) {
    ZELT_TRY(core::install_autostart(bind));
    print_line(fmt::format("已注册开机自启动 (bind={})", bind));
  }
  if (start) {
    const std::uint32_t pid = ZELT_TRY(core::start_detached_serve(bind));
    const fs::path pid_file = ZELT_TRY(core::write_pid_file(pid, bind));
    print_line(fmt::format("已后台启动 (pid={}, {})", pid, pid_file.string()));
  }
  return {};
}

Result<void> run_uninstall() {
  core::unregister_autostart();
  print_line("已移除开机自启动");
  return {};
}

Result<void> run_status() {
  core::ServeStatus status;
  status.pid_file = core::pid_file_path();
  status.bind = core::resolve_serve_bind();
  status.running = core::probe_health_url(core::serve_base_url(status.bind), std::chrono::seconds(3));
  status.pid = core::read_pid_file();
  status.autostart = core::query_autostart();
  status.pid_alive = status.pid && core::pid_is_agent(*status.pid);
  status.listening_pid = core::first_listening_pid(status.bind);
  const std::string text = core::serve_status(status);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return {};
}

Result<void> run_stop() {
  const bool stopped = ZELT_TRY(core::stop_serve_resolved());
  print_line(stopped ? "已停止 zelt-agent serve" : "未发现运行中的 serve（可能已停止）");
  return {};
}

Result<void> run_restart(const std::optional<std::string>& bind) {
  const std::uint32_t pid = ZELT_TRY(core::restart_serve(bind));
  print_line(fmt::format("zelt-agent 已重启 (pid={})", pid));
  print_line(fmt::format("管理页: {}", core::serve_admin_url(bind ? *bind : core::resolve_serve_bind())));
  return {};
}

Result<void> run_quit_gui() {
  print_line(core::request_panel_quit() ? "已请求关闭 Zelt Agent Panel" : "Zelt Agent Panel 未在运行");
  return {};
}

Result<void> run_quit(bool serve_only) {
  if (!serve_only) (void)core::request_panel_quit();
  const bool stopped = ZELT_TRY(core::stop_serve_resolved());
  print_line(stopped ? "已停止 zelt-agent serve" : "serve 未在运行");
  return {};
}

}  // namespace zelt::commands
