// serve, install, uninstall, status.
#include "agent/cli/command_tables.hpp"
#include "agent/cli/field_reader.hpp"

namespace zelt::cli {

namespace {

constexpr const char* kDefaultBind = "127.0.0.1:9876";
constexpr const char* kBindHelp = "监听地址（环境变量 ZELT_AGENT_BIND）";

CommandSpec serve_spec() {
  return {
      .name = "serve",
      .about = "启动守护进程（WebSocket + 配置 API + 远程通道）",
      .args = {
          value("bind", kBindHelp).bound_to("ZELT_AGENT_BIND").defaults_to(kDefaultBind),
          value("token").bound_to("ZELT_AGENT_TOKEN").defaults_to("").secret(),
          value("admin_token").bound_to("ZELT_AGENT_ADMIN_TOKEN").defaults_to("").secret(),
          value("tls_cert", "TLS 证书（PEM），与 --tls-key 同时指定时启用 HTTPS/WSS（环境变量 ZELT_AGENT_TLS_CERT）")
              .bound_to("ZELT_AGENT_TLS_CERT").of_type(ValueType::kPath),
          value("tls_key", "TLS 私钥（PEM）（环境变量 ZELT_AGENT_TLS_KEY）")
              .bound_to("ZELT_AGENT_TLS_KEY").of_type(ValueType::kPath),
          value("tls_client_ca", "客户端 CA（PEM），指定后启用 mTLS（环境变量 ZELT_AGENT_TLS_CLIENT_CA）")
              .bound_to("ZELT_AGENT_TLS_CLIENT_CA").of_type(ValueType::kPath),
          flag("no_tls", "显式禁用 HTTPS（覆盖上次持久化的 TLS 配置与环境变量）"),
          flag("no_openai_gateway", "禁用 OpenAI 兼容 API（/v1/chat/completions），覆盖配置"),
          flag("detach", "后台无终端启动（立即返回 PID，适合最小化/锁屏后继续运行）"),
      },
  };
}

Result<CliCommand> read_serve(const ParsedCommand& c) {
  FieldReader r(c);
  Serve v{
      .bind = r.text("bind"),
      .token = r.text("token"),
      .admin_token = r.text("admin_token"),
      .tls_cert = r.optional_path("tls_cert"),
      .tls_key = r.optional_path("tls_key"),
      .tls_client_ca = r.optional_path("tls_client_ca"),
      .no_tls = r.flag("no_tls"),
      .no_openai_gateway = r.flag("no_openai_gateway"),
      .detach = r.flag("detach"),
  };
  return r.finish(CliCommand(std::move(v)));
}

CommandSpec install_spec() {
  return {
      .name = "install",
      .about = "安装：注册开机自启并可选立即后台启动",
      .args = {
          value("bind", kBindHelp).bound_to("ZELT_AGENT_BIND").defaults_to(kDefaultBind),
          flag("autostart", "注册登录时自动启动"),
          flag("start", "安装后立即后台启动一次"),
          flag("aliases", "在可执行文件同目录创建 zelk / zelt 快捷别名（软链接）"),
      },
  };
}

Result<CliCommand> read_install(const ParsedCommand& c) {
  FieldReader r(c);
  Install v{
      .bind = r.text("bind"),
      .autostart = r.flag("autostart"),
      .start = r.flag("start"),
      .aliases = r.flag("aliases"),
  };
  return r.finish(CliCommand(std::move(v)));
}

}  // namespace

std::vector<TopLevelCommand> service_commands() {
  return {
      {serve_spec(), read_serve},
      {install_spec(), read_install},
      {plain_command("uninstall", "卸载开机自启动"),
       [](const ParsedCommand&) -> Result<CliCommand> { return Uninstall{}; }},
      {plain_command("status", "守护进程状态"),
       [](const ParsedCommand&) -> Result<CliCommand> { return Status{}; }},
  };
}

}  // namespace zelt::cli
