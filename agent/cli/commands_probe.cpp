// info, ping, doctor, account.
#include <array>

#include "agent/cli/command_tables.hpp"
#include "agent/cli/field_reader.hpp"
#include "agent/core/account_service.hpp"

namespace zelt::cli {

namespace {

using AccountVariant = decltype(AccountCommand::command);

std::string prefix() { return std::string(core::kAccountSessionTokenPrefix); }

ArgSpec account_url(std::string help = {}) {
  return value("url", std::move(help))
      .bound_to(core::kAccountServiceUrlEnv)
      .defaults_to(std::string(core::kAccountServiceUrl))
      .default_hidden();
}

CommandSpec ping_spec() {
  return {
      .name = "ping",
      .about = "检测本地服务是否在线（需已 `serve`；默认按最近一次启动的地址/TLS 探测）",
      .args = {value("url", "探测基址（如 http://127.0.0.1:9876 或 https://…）")},
  };
}

Result<CliCommand> read_ping(const ParsedCommand& c) {
  FieldReader r(c);
  return r.finish(CliCommand(Ping{.url = r.optional_text("url")}));
}

CommandSpec account_spec() {
  return {
      .name = "account",
      .about = "账户：设备码登录、托管额度、退出登录",
      .subcommands = {
          {.name = "login",
           .about = "高级登录：用账户邮箱 + " + prefix() + " 会话令牌；通常优先用 account device",
           .args = {account_url("账户服务地址（默认内置托管服务，不在界面/日志显示）"),
                    value("account", "账户邮箱").bound_to("ZELT_MARKET_ACCOUNT").mandatory(),
                    value("token", "账户会话令牌（" + prefix() + "...）；只从参数/环境读取，不落盘")
                        .bound_to("ZELT_MARKET_TOKEN")
                        .mandatory()
                        .secret()}},
          {.name = "device",
           .about = "设备码登录：打开浏览器批准，自动保存账户会话（推荐）",
           .args = {account_url()}},
          {.name = "managed",
           .about = "Pelora 托管额度：查看 / 开启 / 关闭（默认开启，零配置）",
           .args = {positional("action", "status（默认）/ on / off").defaults_to("status")}},
          {.name = "logout", .about = "退出账户：解绑托管终端并删除本地会话", .args = {account_url()}},
      },
      .subcommand_rule = SubcommandRule::kRequired,
  };
}

constexpr std::array<VariantRow<AccountVariant>, 4> kAccountRows{{
    {"login",
     [](const ParsedCommand& c) -> Result<AccountVariant> {
       FieldReader r(c);
       AccountCommand::Login v{.url = r.text("url"), .account = r.text("account"), .token = r.text("token")};
       return r.finish(AccountVariant(std::move(v)));
     }},
    {"device",
     [](const ParsedCommand& c) -> Result<AccountVariant> {
       FieldReader r(c);
       return r.finish(AccountVariant(AccountCommand::Device{.url = r.text("url")}));
     }},
    {"managed",
     [](const ParsedCommand& c) -> Result<AccountVariant> {
       FieldReader r(c);
       return r.finish(AccountVariant(AccountCommand::Managed{.action = r.text("action")}));
     }},
    {"logout",
     [](const ParsedCommand& c) -> Result<AccountVariant> {
       FieldReader r(c);
       return r.finish(AccountVariant(AccountCommand::Logout{.url = r.text("url")}));
     }},
}};

Result<CliCommand> read_account(const ParsedCommand& c) {
  auto v = read_subcommand<AccountVariant>(c, kAccountRows);
  if (!v) return std::unexpected(v.error());
  return CliCommand(Account{AccountCommand{std::move(*v)}});
}

}  // namespace

std::vector<TopLevelCommand> probe_commands() {
  return {
      {plain_command("info", "打印构建与配置路径"),
       [](const ParsedCommand&) -> Result<CliCommand> { return Info{}; }},
      {ping_spec(), read_ping},
      {plain_command("doctor", "诊断 Web 管理页无法访问的原因（进程 / 端口 / HTTP / HTTPS / 证书 / 访问建议）"),
       [](const ParsedCommand&) -> Result<CliCommand> { return Doctor{}; }},
      {account_spec(), read_account},
  };
}

}  // namespace zelt::cli
