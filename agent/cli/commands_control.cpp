// panel (alias gui), stop, restart, quit-gui (aliases exit-gui, stop-gui), quit (alias exit), logs.
#include "agent/cli/command_tables.hpp"
#include "agent/cli/field_reader.hpp"

namespace zelt::cli {

namespace {

CommandSpec panel_spec() {
  return {
      .name = "panel",
      .about = "打开轻量 GUI（对话 + 配置，需已 `serve`）",
      .aliases = {"gui"},
      .args = {flag("detach", "后台打开 GUI，命令行立即返回（不关 serve）")},
  };
}

Result<CliCommand> read_panel(const ParsedCommand& c) {
  FieldReader r(c);
  return r.finish(CliCommand(Panel{.detach = r.flag("detach")}));
}

CommandSpec restart_spec() {
  return {.name = "restart", .about = "重启 serve（先 stop 再后台启动）", .args = {value("bind")}};
}

Result<CliCommand> read_restart(const ParsedCommand& c) {
  FieldReader r(c);
  return r.finish(CliCommand(Restart{.bind = r.optional_text("bind")}));
}

CommandSpec quit_gui_spec() {
  CommandSpec c = plain_command("quit-gui", "关闭 GUI 窗口（不停止 serve）");
  c.aliases = {"exit-gui", "stop-gui"};
  return c;
}

CommandSpec quit_spec() {
  return {
      .name = "quit",
      .about = "停止 serve，并可选关闭 GUI",
      .aliases = {"exit"},
      .args = {flag("gui", "同时关闭 GUI（默认是）").defaults_to("true"),
               flag("serve_only", "不关闭 GUI，仅停止 serve").conflicts("gui")},
  };
}

Result<CliCommand> read_quit(const ParsedCommand& c) {
  FieldReader r(c);
  Quit v{.gui = r.flag("gui"), .serve_only = r.flag("serve_only")};
  return r.finish(CliCommand(std::move(v)));
}

CommandSpec logs_spec() {
  return {
      .name = "logs",
      .about = "查看 zelt-agent 日志路径或打开日志",
      .args = {flag("open", "用系统默认程序打开日志文件"), flag("tail", "打印最近 40 行"),
               flag("chat", "操作 IDE 聊天审计日志（zelt-agent-chat.log）")},
  };
}

Result<CliCommand> read_logs(const ParsedCommand& c) {
  FieldReader r(c);
  Logs v{.open = r.flag("open"), .tail = r.flag("tail"), .chat = r.flag("chat")};
  return r.finish(CliCommand(std::move(v)));
}

}  // namespace

std::vector<TopLevelCommand> control_commands() {
  return {
      {panel_spec(), read_panel},
      {plain_command("stop", "停止后台 serve 守护进程"),
       [](const ParsedCommand&) -> Result<CliCommand> { return Stop{}; }},
      {restart_spec(), read_restart},
      {quit_gui_spec(), [](const ParsedCommand&) -> Result<CliCommand> { return QuitGui{}; }},
      {quit_spec(), read_quit},
      {logs_spec(), read_logs},
  };
}

}  // namespace zelt::cli
