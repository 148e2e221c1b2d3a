// ai (alias code), org, sessions, resume.
#include "agent/cli/command_tables.hpp"
#include "agent/cli/field_reader.hpp"
#include "agent/cli/org_command.hpp"

namespace zelt::cli {

namespace {

constexpr const char* kTuiHelp = "全屏 TUI 交互模式（ncurses）";

CommandSpec ai_spec() {
  return {
      .name = "ai",
      .about = "终端 AI 编码助手（默认 project_root=cwd，加载 AGENTS.md，流式输出）",
      .aliases = {"code"},
      .args = {
          value("message").with_short('m'),
          flag("yes", "自动批准所有工具（默认需逐项确认）").with_short('y'),
          value("agent").defaults_to("assistant"),
          value("model", "覆盖当前 API 档案的模型名"),
          value("resume", "恢复指定会话后继续（id 或 `last`）"),
          value("org", "启动时绑定团队（等价 `/org <id>`；仅本进程/会话）"),
          flag("tui", kTuiHelp),
      },
  };
}

Result<CliCommand> read_ai(const ParsedCommand& c) {
  FieldReader r(c);
  Ai v{
      .message = r.optional_text("message"),
      .yes = r.flag("yes"),
      .agent = r.text("agent"),
      .model = r.optional_text("model"),
      .resume = r.optional_text("resume"),
      .org = r.optional_text("org"),
      .tui = r.flag("tui"),
  };
  return r.finish(CliCommand(std::move(v)));
}

CommandSpec org_spec() {
  return build_org_command({
      .name = "org",
      .about = "项目管理团队（Agent Org）：本地读写 `.zelt-agent/org`",
      .subcommand_rule = SubcommandRule::kRequired,
  });
}

Result<CliCommand> read_org(const ParsedCommand& c) {
  auto command = parse_org_command(c);
  if (!command) return std::unexpected(command.error());
  return CliCommand(Org{std::move(*command)});
}

CommandSpec sessions_spec() {
  return {
      .name = "sessions",
      .about = "列出已保存的终端会话",
      .args = {
          value("agent").defaults_to("assistant"),
          flag("all", "列出该 agent 的全部项目会话（默认仅当前目录项目）"),
      },
  };
}

Result<CliCommand> read_sessions(const ParsedCommand& c) {
  FieldReader r(c);
  Sessions v{.agent = r.text("agent"), .all = r.flag("all")};
  return r.finish(CliCommand(std::move(v)));
}

CommandSpec resume_spec() {
  return {
      .name = "resume",
      .about = "恢复最近或指定会话并进入终端模式",
      .args = {
          positional("id", "会话 ID；省略则恢复当前项目下最近一条"),
          value("message").with_short('m'),
          flag("yes").with_short('y'),
          value("agent").defaults_to("assistant"),
          value("model"),
          flag("tui", kTuiHelp),
      },
  };
}

Result<CliCommand> read_resume(const ParsedCommand& c) {
  FieldReader r(c);
  Resume v{
      .id = r.optional_text("id"),
      .message = r.optional_text("message"),
      .yes = r.flag("yes"),
      .agent = r.text("agent"),
      .model = r.optional_text("model"),
      .tui = r.flag("tui"),
  };
  return r.finish(CliCommand(std::move(v)));
}

}  // namespace

std::vector<TopLevelCommand> chat_commands() {
  return {
      {ai_spec(), read_ai},
      {org_spec(), read_org},
      {sessions_spec(), read_sessions},
      {resume_spec(), read_resume},
  };
}

}  // namespace zelt::cli
