// config, memory, init (alias setup).
#include <array>

#include "agent/cli/command_tables.hpp"
#include "agent/cli/field_reader.hpp"

namespace zelt::cli {

namespace {

using ConfigVariant = decltype(ConfigCommand::command);
using MemoryVariant = decltype(MemoryCommand::command);

CommandSpec config_spec() {
  return {
      .name = "config",
      .about = "配置管理（全局 + 项目 `.zelt-agent/config.json`）",
      .subcommands = {
          {.name = "path", .about = "显示配置文件路径", .args = {flag("project", "仅显示项目 overlay 路径")}},
          {.name = "get",
           .about = "读取配置项（点分路径，如 memory.enabled）",
           .args = {positional("key").mandatory(), flag("project", "读取合并后的项目有效值（含 overlay）")}},
          {.name = "set",
           .about = "写入配置项（值可为 JSON 或字符串）",
           .args = {positional("key").mandatory(), positional("value").mandatory(),
                    flag("project", "写入当前目录 `.zelt-agent/config.json`（overlay）")}},
          plain_command("doctor", "配置健康检查"),
          {.name = "init", .about = "生成可编辑的配置模板", .args = {flag("project", "仅创建项目 overlay 模板")}},
      },
      .subcommand_rule = SubcommandRule::kRequired,
  };
}

constexpr std::array<VariantRow<ConfigVariant>, 5> kConfigRows{{
    {"path",
     [](const ParsedCommand& c) -> Result<ConfigVariant> {
       FieldReader r(c);
       return r.finish(ConfigVariant(ConfigCommand::Path{.project = r.flag("project")}));
     }},
    {"get",
     [](const ParsedCommand& c) -> Result<ConfigVariant> {
       FieldReader r(c);
       ConfigCommand::Get v{.key = r.text("key"), .project = r.flag("project")};
       return r.finish(ConfigVariant(std::move(v)));
     }},
    {"set",
     [](const ParsedCommand& c) -> Result<ConfigVariant> {
       FieldReader r(c);
       ConfigCommand::Set v{.key = r.text("key"), .value = r.text("value"), .project = r.flag("project")};
       return r.finish(ConfigVariant(std::move(v)));
     }},
    {"doctor", [](const ParsedCommand&) -> Result<ConfigVariant> { return ConfigCommand::Doctor{}; }},
    {"init",
     [](const ParsedCommand& c) -> Result<ConfigVariant> {
       FieldReader r(c);
       return r.finish(ConfigVariant(ConfigCommand::Init{.project = r.flag("project")}));
     }},
}};

Result<CliCommand> read_config(const ParsedCommand& c) {
  auto v = read_subcommand<ConfigVariant>(c, kConfigRows);
  if (!v) return std::unexpected(v.error());
  return CliCommand(Config{ConfigCommand{std::move(*v)}});
}

CommandSpec memory_spec() {
  return {
      .name = "memory",
      .about = "记忆库与梦境扫掠",
      .subcommands = {
          plain_command("status", "梦境状态"),
          {.name = "dream", .about = "立即执行梦境扫掠", .args = {flag("force", "跳过 cron 时间检查")}},
          plain_command("promote", "晋升 staging 待确认条目"),
      },
      .subcommand_rule = SubcommandRule::kRequired,
  };
}

constexpr std::array<VariantRow<MemoryVariant>, 3> kMemoryRows{{
    {"status", [](const ParsedCommand&) -> Result<MemoryVariant> { return MemoryCommand::Status{}; }},
    {"dream",
     [](const ParsedCommand& c) -> Result<MemoryVariant> {
       FieldReader r(c);
       return r.finish(MemoryVariant(MemoryCommand::Dream{.force = r.flag("force")}));
     }},
    {"promote", [](const ParsedCommand&) -> Result<MemoryVariant> { return MemoryCommand::Promote{}; }},
}};

Result<CliCommand> read_memory(const ParsedCommand& c) {
  auto v = read_subcommand<MemoryVariant>(c, kMemoryRows);
  if (!v) return std::unexpected(v.error());
  return CliCommand(Memory{MemoryCommand{std::move(*v)}});
}

CommandSpec init_spec() {
  return {
      .name = "init",
      .about = "初始化引导：无参数时逐步交互提问；也可用参数直接执行",
      .aliases = {"setup"},
      .args = {
          value("bind", "服务监听地址（如 127.0.0.1:9876）"),
          value("token", "API Token（连接密码）；留空可用 --generate-tokens 自动生成"),
          value("admin_token", "Admin Token（管理密码）；留空可用 --generate-tokens 自动生成"),
          flag("generate_tokens", "为未显式指定的 Token 自动生成随机密码"),
          flag("tls", "启用 HTTPS（TLS）；已有证书则复用，否则自动生成自签名证书"),
          flag("no_tls", "显式禁用 HTTPS（覆盖 --tls 与上次持久化的 TLS 配置）"),
          flag("generate_tls", "自动生成自签名 TLS 证书（server.pem / server.key）"),
          value("tls_cert", "TLS 证书（PEM），与 --tls-key 同时指定").of_type(ValueType::kPath),
          value("tls_key", "TLS 私钥（PEM），与 --tls-cert 同时指定").of_type(ValueType::kPath),
          flag("open", "自动用默认浏览器打开 Web 配置页"),
          flag("autostart", "注册开机自启（macOS LaunchAgent / Linux autostart + systemd user unit）"),
          flag("interactive", "强制进入逐步交互式向导"),
          flag("no_interactive", "禁用交互向导（无参数时按默认值执行）").conflicts("interactive"),
      },
  };
}

Result<CliCommand> read_init(const ParsedCommand& c) {
  FieldReader r(c);
  Init v{
      .bind = r.optional_text("bind"),
      .token = r.optional_text("token"),
      .admin_token = r.optional_text("admin_token"),
      .generate_tokens = r.flag("generate_tokens"),
      .tls = r.flag("tls"),
      .no_tls = r.flag("no_tls"),
      .generate_tls = r.flag("generate_tls"),
      .tls_cert = r.optional_path("tls_cert"),
      .tls_key = r.optional_path("tls_key"),
      .open = r.flag("open"),
      .autostart = r.flag("autostart"),
      .interactive = r.flag("interactive"),
      .no_interactive = r.flag("no_interactive"),
  };
  return r.finish(CliCommand(std::move(v)));
}

}  // namespace

std::vector<TopLevelCommand> config_commands() {
  return {
      {config_spec(), read_config},
      {memory_spec(), read_memory},
      {init_spec(), read_init},
  };
}

}  // namespace zelt::cli
