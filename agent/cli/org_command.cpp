#include "agent/cli/org_command.hpp"

#include <array>

#include "agent/cli/field_reader.hpp"

namespace zelt::cli {

namespace {

ArgSpec project_option(std::string help = {}) {
  return value("project", std::move(help)).of_type(ValueType::kPath);
}

ArgSpec json_flag(std::string help = {}) { return flag("json", std::move(help)); }

ArgSpec required_positional(std::string id, std::string help = {}) {
  return positional(std::move(id), std::move(help)).mandatory();
}

using Variant = decltype(OrgCommand::command);

Result<Variant> read_list(const ParsedCommand& c) {
  FieldReader r(c);
  OrgCommand::List v{.project = r.optional_path("project"), .json = r.flag("json")};
  return r.finish(Variant(std::move(v)));
}

Result<Variant> read_show(const ParsedCommand& c) {
  FieldReader r(c);
  OrgCommand::Show v{.id = r.text("id"), .project = r.optional_path("project"), .json = r.flag("json")};
  return r.finish(Variant(std::move(v)));
}

Result<Variant> read_progress(const ParsedCommand& c) {
  FieldReader r(c);
  OrgCommand::Progress v{.id = r.text("id"), .project = r.optional_path("project"), .json = r.flag("json")};
  return r.finish(Variant(std::move(v)));
}

Result<Variant> read_create(const ParsedCommand& c) {
  FieldReader r(c);
  OrgCommand::Create v{
      .id = r.text("id"),
      .name = r.text("name"),
      .template_ = r.optional_text("template"),
      .members = r.optional_text("members"),
      .coordinator = r.optional_text("coordinator"),
      .project = r.optional_path("project"),
      .json = r.flag("json"),
  };
  return r.finish(Variant(std::move(v)));
}

Result<Variant> read_update(const ParsedCommand& c) {
  FieldReader r(c);
  OrgCommand::Update v{
      .id = r.text("id"),
      .name = r.optional_text("name"),
      .members = r.optional_text("members"),
      .coordinator = r.optional_text("coordinator"),
      .force = r.flag("force"),
      .project = r.optional_path("project"),
      .json = r.flag("json"),
  };
  return r.finish(Variant(std::move(v)));
}

Result<Variant> read_secondmate_probe(const ParsedCommand& c) {
  FieldReader r(c);
  OrgCommand::SecondmateProbe v{
      .org = r.text("org"),
      .secondmate_id = r.text("secondmate_id"),
      .project = r.optional_path("project"),
      .json = r.flag("json"),
  };
  return r.finish(Variant(std::move(v)));
}

Result<Variant> read_delete(const ParsedCommand& c) {
  FieldReader r(c);
  OrgCommand::Delete v{
      .id = r.text("id"),
      .force = r.flag("force"),
      .yes = r.flag("yes"),
      .project = r.optional_path("project"),
      .json = r.flag("json"),
  };
  return r.finish(Variant(std::move(v)));
}

constexpr std::array<VariantRow<Variant>, 7> kRows{{
    {"list", read_list},
    {"show", read_show},
    {"progress", read_progress},
    {"create", read_create},
    {"update", read_update},
    {"secondmate-probe", read_secondmate_probe},
    {"delete", read_delete},
}};

}  // namespace

CommandSpec build_org_command(CommandSpec org) {
  org.subcommands = {
      {.name = "list",
       .about = "列出项目内团队（id/名称/coordinator/角色数/进度）",
       .args = {project_option("项目目录（默认当前目录）"), json_flag("输出稳定 JSON（供脚本）")}},
      {.name = "show",
       .about = "团队详情（角色、工作项、进度、预算）",
       .args = {required_positional("id"), project_option(), json_flag()}},
      {.name = "progress",
       .about = "只读进度（done/total/running/blocked/review/attempts、下一步、关键路径）",
       .args = {required_positional("id"), project_option(), json_flag()}},
      {.name = "create",
       .about = "创建团队",
       .args = {required_positional("id"), required_positional("name", "团队名称（空 = 模板默认名称）"),
                value("template", "模板：software-factory / research-desk / trading-desk，或 开发 / 调研 / 量化"),
                value("members", "成员 Agent id，逗号/空白分隔；省略 = 模板成员"),
                value("coordinator", "coordinator 角色 id；省略 = 模板 coordinator 或第一个成员"),
                project_option(), json_flag()}},
      {.name = "update",
       .about = "更新团队名称/成员/coordinator（members 为整表替换）",
       .args = {required_positional("id"), value("name"),
                value("members", "成员 Agent id，逗号/空白分隔；省略 = 保留现有成员"),
                value("coordinator"), flag("force", "移除仍有未完成工作项的角色"), project_option(),
                json_flag()}},
      {.name = "secondmate-probe",
       .about = "只读探测已注册 secondmate（health，不执行 job）",
       .args = {required_positional("org", "团队 id"), required_positional("secondmate_id", "secondmate id"),
                project_option(), json_flag()}},
      {.name = "delete",
       .about = "删除团队（移动到 .trash，可恢复）；必须 --yes",
       .args = {required_positional("id"), flag("force", "有未完成工作项时确认删除"),
                flag("yes", "显式确认删除"), project_option(), json_flag()}},
  };
  return org;
}

Result<OrgCommand> parse_org_command(const ParsedCommand& org) {
  auto v = read_subcommand<Variant>(org, kRows);
  if (!v) return std::unexpected(v.error());
  return OrgCommand{std::move(*v)};
}

}  // namespace zelt::cli
