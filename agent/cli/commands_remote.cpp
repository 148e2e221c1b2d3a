// pair (alias pairing), channels (alias channel), skills, tools, conversations.
#include <array>

#include "agent/cli/command_tables.hpp"
#include "agent/cli/field_reader.hpp"

namespace zelt::cli {

namespace {

using PairVariant = decltype(PairCommand::command);
using SkillsVariant = decltype(SkillsCommand::command);
using ToolsVariant = decltype(ToolsCommand::command);

ArgSpec required(std::string id) { return positional(std::move(id)).mandatory(); }

CommandSpec with_id(std::string name, std::string about) {
  return {.name = std::move(name), .about = std::move(about), .args = {required("id")}};
}

CommandSpec with_name(std::string name, std::string about) {
  return {.name = std::move(name), .about = std::move(about), .args = {required("name")}};
}

// Readers of variants that hold only an `id` or a `name`.
template <typename Variant, typename T>
Result<Variant> read_id(const ParsedCommand& c) {
  FieldReader r(c);
  return r.finish(Variant(T{.id = r.text("id")}));
}

template <typename Variant, typename T>
Result<Variant> read_name(const ParsedCommand& c) {
  FieldReader r(c);
  return r.finish(Variant(T{.name = r.text("name")}));
}

template <typename Variant, typename T>
Result<Variant> read_empty(const ParsedCommand&) {
  return Variant(T{});
}

CommandSpec pair_spec() {
  return {
      .name = "pair",
      .about = "远程渠道配对管理（Telegram 等）",
      .aliases = {"pairing"},
      .subcommands = {
          with_id("approve", "批准配对（例如 telegram:123；可空格分隔多个 id）"),
          plain_command("approve-all", "批准全部待批准配对"),
          with_id("reject", "拒绝（移除）待批准配对"),
          with_id("revoke", "撤销已批准配对"),
      },
      .subcommand_rule = SubcommandRule::kOptional,
  };
}

constexpr std::array<VariantRow<PairVariant>, 4> kPairRows{{
    {"approve", read_id<PairVariant, PairCommand::Approve>},
    {"approve-all", read_empty<PairVariant, PairCommand::ApproveAll>},
    {"reject", read_id<PairVariant, PairCommand::Reject>},
    {"revoke", read_id<PairVariant, PairCommand::Revoke>},
}};

Result<CliCommand> read_pair(const ParsedCommand& c) {
  auto v = read_optional_subcommand<PairVariant>(c, kPairRows);
  if (!v) return std::unexpected(v.error());
  Pair pair;
  if (*v) pair.command = PairCommand{std::move(**v)};
  return CliCommand(std::move(pair));
}

CommandSpec toggle_spec(std::string about) {
  return {.name = "toggle", .about = std::move(about), .args = {required("id"), flag("enable"), flag("disable")}};
}

CommandSpec skills_spec() {
  return {
      .name = "skills",
      .about = "技能管理（列出 / 启用 / 禁用 / 删除）",
      .subcommands = {
          plain_command("list", "列出技能（内建 / 自定义 / 文件系统）"),
          toggle_spec("启用或禁用技能（默认启用；--disable 禁用）"),
          with_id("delete", "删除自定义技能"),
      },
      .subcommand_rule = SubcommandRule::kOptional,
  };
}

constexpr std::array<VariantRow<SkillsVariant>, 3> kSkillsRows{{
    {"list", read_empty<SkillsVariant, SkillsCommand::List>},
    {"toggle",
     [](const ParsedCommand& c) -> Result<SkillsVariant> {
       FieldReader r(c);
       SkillsCommand::Toggle v{.id = r.text("id"), .enable = r.flag("enable"), .disable = r.flag("disable")};
       return r.finish(SkillsVariant(std::move(v)));
     }},
    {"delete", read_id<SkillsVariant, SkillsCommand::Delete>},
}};

Result<CliCommand> read_skills(const ParsedCommand& c) {
  auto v = read_optional_subcommand<SkillsVariant>(c, kSkillsRows);
  if (!v) return std::unexpected(v.error());
  Skills skills;
  if (*v) skills.command = SkillsCommand{std::move(**v)};
  return CliCommand(std::move(skills));
}

CommandSpec tools_spec() {
  return {
      .name = "tools",
      .about = "工具授权（全局 Agent 工具面：列出 / 长期授权 / 撤销）",
      .subcommands = {
          {.name = "list",
           .about = "列出全部工具（含未披露与授权状态）",
           .args = {value("query", "按名称/描述过滤"), value("tier", "档位过滤：core / standard / extended")}},
          {.name = "grants", .about = "列出长期工具授权", .args = {flag("json")}},
          {.name = "grant",
           .about = "长期授权一个工具（所有 Agent，含以后新建）",
           .args = {required("name"), flag("skip_confirm", "以后不再确认（仅低风险只读工具）"),
                    value("ttl_days", "有效期（天）；省略 = 永久").of_type(ValueType::kU32)}},
          with_name("review", "复核 needs_review 授权（重算指纹）"),
          {.name = "expire",
           .about = "设置/清除过期时间：`<days>` 或 `clear`",
           .args = {required("name"), required("value")}},
          with_name("revoke", "撤销长期授权"),
      },
      .subcommand_rule = SubcommandRule::kOptional,
  };
}

constexpr std::array<VariantRow<ToolsVariant>, 6> kToolsRows{{
    {"list",
     [](const ParsedCommand& c) -> Result<ToolsVariant> {
       FieldReader r(c);
       ToolsCommand::List v{.query = r.optional_text("query"), .tier = r.optional_text("tier")};
       return r.finish(ToolsVariant(std::move(v)));
     }},
    {"grants",
     [](const ParsedCommand& c) -> Result<ToolsVariant> {
       FieldReader r(c);
       return r.finish(ToolsVariant(ToolsCommand::Grants{.json = r.flag("json")}));
     }},
    {"grant",
     [](const ParsedCommand& c) -> Result<ToolsVariant> {
       FieldReader r(c);
       ToolsCommand::Grant v{.name = r.text("name"),
                             .skip_confirm = r.flag("skip_confirm"),
                             .ttl_days = r.optional_u32("ttl_days")};
       return r.finish(ToolsVariant(std::move(v)));
     }},
    {"review", read_name<ToolsVariant, ToolsCommand::Review>},
    {"expire",
     [](const ParsedCommand& c) -> Result<ToolsVariant> {
       FieldReader r(c);
       ToolsCommand::Expire v{.name = r.text("name"), .value = r.text("value")};
       return r.finish(ToolsVariant(std::move(v)));
     }},
    {"revoke", read_name<ToolsVariant, ToolsCommand::Revoke>},
}};

Result<CliCommand> read_tools(const ParsedCommand& c) {
  auto v = read_optional_subcommand<ToolsVariant>(c, kToolsRows);
  if (!v) return std::unexpected(v.error());
  Tools tools;
  if (*v) tools.command = ToolsCommand{std::move(**v)};
  return CliCommand(std::move(tools));
}

CommandSpec conversations_spec() {
  return {
      .name = "conversations",
      .about = "会话列表",
      .args = {value("agent", "Agent ID（默认 assistant）").defaults_to("assistant"),
               value("delete", "删除指定话题 ID")},
  };
}

Result<CliCommand> read_conversations(const ParsedCommand& c) {
  FieldReader r(c);
  Conversations v{.agent = r.text("agent"), .delete_ = r.optional_text("delete")};
  return r.finish(CliCommand(std::move(v)));
}

}  // namespace

std::vector<TopLevelCommand> remote_commands() {
  return {
      {pair_spec(), read_pair},
      {[] {
         CommandSpec c = plain_command("channels", "远程渠道状态（Telegram / 微信 / Discord / 飞书等）");
         c.aliases = {"channel"};
         return c;
       }(),
       [](const ParsedCommand&) -> Result<CliCommand> { return Channels{}; }},
      {skills_spec(), read_skills},
      {tools_spec(), read_tools},
      {conversations_spec(), read_conversations},
  };
}

}  // namespace zelt::cli
