// tasks, update, self-update, env, open, keys.
#include <array>

#include "agent/cli/command_tables.hpp"
#include "agent/cli/field_reader.hpp"

namespace zelt::cli {

namespace {

using TasksVariant = decltype(TasksCommand::command);
using UpdateVariant = decltype(UpdateCommand::command);
using KeysVariant = decltype(KeysCommand::command);

ArgSpec required(std::string id, std::string help = {}) {
  return positional(std::move(id), std::move(help)).mandatory();
}

CommandSpec with_id(std::string name, std::string about) {
  return {.name = std::move(name), .about = std::move(about), .args = {required("id")}};
}

template <typename Variant, typename T>
Result<Variant> read_id(const ParsedCommand& c) {
  FieldReader r(c);
  return r.finish(Variant(T{.id = r.text("id")}));
}

template <typename Variant, typename T>
Result<Variant> read_empty(const ParsedCommand&) {
  return Variant(T{});
}

CommandSpec tasks_spec() {
  return {
      .name = "tasks",
      .about = "定时任务管理（列出 / 运行 / 开关 / 删除 / 历史）",
      .subcommands = {
          plain_command("list", "列出定时任务"),
          with_id("run", "立即运行一次任务"),
          {.name = "toggle",
           .about = "开关任务（默认启用；--disable 禁用）",
           .args = {required("id"), flag("enable"), flag("disable")}},
          with_id("delete", "删除任务"),
          {.name = "history",
           .about = "查看任务运行历史",
           .args = {required("id"), value("limit").defaults_to("50").of_type(ValueType::kU64)}},
      },
      .subcommand_rule = SubcommandRule::kOptional,
  };
}

constexpr std::array<VariantRow<TasksVariant>, 5> kTasksRows{{
    {"list", read_empty<TasksVariant, TasksCommand::List>},
    {"run", read_id<TasksVariant, TasksCommand::Run>},
    {"toggle",
     [](const ParsedCommand& c) -> Result<TasksVariant> {
       FieldReader r(c);
       TasksCommand::Toggle v{.id = r.text("id"), .enable = r.flag("enable"), .disable = r.flag("disable")};
       return r.finish(TasksVariant(std::move(v)));
     }},
    {"delete", read_id<TasksVariant, TasksCommand::Delete>},
    {"history",
     [](const ParsedCommand& c) -> Result<TasksVariant> {
       FieldReader r(c);
       TasksCommand::History v{.id = r.text("id"), .limit = r.number("limit")};
       return r.finish(TasksVariant(std::move(v)));
     }},
}};

Result<CliCommand> read_tasks(const ParsedCommand& c) {
  auto v = read_optional_subcommand<TasksVariant>(c, kTasksRows);
  if (!v) return std::unexpected(v.error());
  Tasks tasks;
  if (*v) tasks.command = TasksCommand{std::move(**v)};
  return CliCommand(std::move(tasks));
}

CommandSpec update_spec() {
  return {
      .name = "update",
      .about = "版本目录管理（热更新版本切换）",
      .subcommands = {
          plain_command("list", "列出已下载版本"),
          {.name = "switch",
           .about = "切换当前版本目录",
           .args = {required("dir").of_type(ValueType::kPath)}},
          {.name = "set-manifest",
           .about = "设置在线更新清单地址（https；localhost 允许 http）",
           .args = {required("url")}},
          plain_command("status", "显示当前更新源与检查配置"),
      },
      .subcommand_rule = SubcommandRule::kOptional,
  };
}

constexpr std::array<VariantRow<UpdateVariant>, 4> kUpdateRows{{
    {"list", read_empty<UpdateVariant, UpdateCommand::List>},
    {"switch",
     [](const ParsedCommand& c) -> Result<UpdateVariant> {
       FieldReader r(c);
       return r.finish(UpdateVariant(UpdateCommand::Switch{.dir = r.path("dir")}));
     }},
    {"set-manifest",
     [](const ParsedCommand& c) -> Result<UpdateVariant> {
       FieldReader r(c);
       return r.finish(UpdateVariant(UpdateCommand::SetManifest{.url = r.text("url")}));
     }},
    {"status", read_empty<UpdateVariant, UpdateCommand::Status>},
}};

Result<CliCommand> read_update(const ParsedCommand& c) {
  auto v = read_optional_subcommand<UpdateVariant>(c, kUpdateRows);
  if (!v) return std::unexpected(v.error());
  Update update;
  if (*v) update.command = UpdateCommand{std::move(**v)};
  return CliCommand(std::move(update));
}

CommandSpec self_update_spec() {
  return {
      .name = "self-update",
      .about = "自更新：下载新二进制 → SHA256 校验 → 原子替换 → 重启服务",
      .args = {required("url", "下载地址（http/https）"),
               value("sha256", "新二进制的 SHA256（十六进制）").mandatory(),
               flag("download_only", "仅下载校验到版本目录，不替换当前程序、不重启")},
  };
}

Result<CliCommand> read_self_update(const ParsedCommand& c) {
  FieldReader r(c);
  SelfUpdate v{.url = r.text("url"), .sha256 = r.text("sha256"), .download_only = r.flag("download_only")};
  return r.finish(CliCommand(std::move(v)));
}

CommandSpec keys_spec() {
  return {
      .name = "keys",
      .about = "生成 API Token / TLS / mTLS 证书",
      .subcommands = {
          {.name = "generate",
           .about = "生成 WS/Admin Token、服务端 TLS 证书（可选 mTLS 客户端证书）",
           .args = {value("dir", "输出目录（默认 `~/Library/Application Support/zelt/keys`）").of_type(ValueType::kPath),
                    repeated("hosts", "证书 SAN（可多次指定，如 --host 192.168.1.10 --host myhost.local）")
                        .with_long("host"),
                    flag("mtls", "同时生成 CA + 客户端证书（mTLS）"),
                    flag("force", "覆盖已存在文件"),
                    flag("tokens_only", "仅生成 Token"),
                    flag("api_token_only", "仅生成 API Token（WS 连接用，不含 Admin Token）"),
                    flag("tls_only", "仅生成 TLS，不生成 Token")}},
          plain_command("show", "查看密钥目录、Token（打码）与证书文件状态"),
      },
      .subcommand_rule = SubcommandRule::kRequired,
  };
}

constexpr std::array<VariantRow<KeysVariant>, 2> kKeysRows{{
    {"generate",
     [](const ParsedCommand& c) -> Result<KeysVariant> {
       FieldReader r(c);
       KeysCommand::Generate v{
           .dir = r.optional_path("dir"),
           .hosts = r.texts("hosts"),
           .mtls = r.flag("mtls"),
           .force = r.flag("force"),
           .tokens_only = r.flag("tokens_only"),
           .api_token_only = r.flag("api_token_only"),
           .tls_only = r.flag("tls_only"),
       };
       return r.finish(KeysVariant(std::move(v)));
     }},
    {"show", read_empty<KeysVariant, KeysCommand::Show>},
}};

Result<CliCommand> read_keys(const ParsedCommand& c) {
  auto v = read_subcommand<KeysVariant>(c, kKeysRows);
  if (!v) return std::unexpected(v.error());
  return CliCommand(Keys{KeysCommand{std::move(*v)}});
}

}  // namespace

std::vector<TopLevelCommand> admin_commands() {
  return {
      {tasks_spec(), read_tasks},
      {update_spec(), read_update},
      {self_update_spec(), read_self_update},
      {plain_command("env", "显示环境变量与有效配置总览"),
       [](const ParsedCommand&) -> Result<CliCommand> { return Env{}; }},
      {plain_command("open", "用默认浏览器打开 Web 管理页（自动拉起 serve）"),
       [](const ParsedCommand&) -> Result<CliCommand> { return Open{}; }},
      {keys_spec(), read_keys},
  };
}

}  // namespace zelt::cli
