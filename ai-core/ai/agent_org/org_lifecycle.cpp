#include "ai/agent_org/org_lifecycle.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_checks.hpp"
#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/org_presets.hpp"
#include "ai/agent_org/org_validation.hpp"
#include "base/atomic_write.hpp"
#include "base/path_names.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::agent_org {

namespace {

constexpr std::string_view kDefaultPreset = "software-factory";

std::filesystem::path templates_dir(const std::filesystem::path& root) { return root / ".zelt-agent" / "org" / "templates"; }

std::string_view or_default_preset(std::string_view id) {
  const auto trimmed = base::trim_unicode_space(id);
  return trimmed.empty() ? kDefaultPreset : trimmed;
}

std::expected<void, std::string> refusal(std::optional<std::string> message) {
  if (message) return std::unexpected(std::move(*message));
  return {};
}

bool is_org_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// " · trading mode={mode} max_notional={notional}" when the definition trades.
std::string trading_part(const OrgDefinition& d) {
  if (!d.trading) return {};
  return fmt::format(" · trading mode={} max_notional={}", d.trading->mode, d.trading->max_order_notional);
}

std::string listing_counts(const OrgDefinition& d) {
  return fmt::format("{}（{}）· roles={} · routines={}{}", d.id, d.name, d.roles.size(), d.routines.size(),
                     trading_part(d));
}

// A drive letter ("C:") or a UNC start ("\\", "//") names a place outside any project as surely as
// a leading separator does, whatever system reads the path.
bool is_absolute_form(std::string_view path) {
  if (path.starts_with('/') || path.starts_with('\\')) return true;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    return true;
  return std::filesystem::path(std::string(path)).is_absolute();
}

bool has_parent_step(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = path.find_first_of("/\\", start);
    const auto part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

ResolvedOrgRole resolved(const OrgRole& role) {
  return {role.id, std::string(base::trim_unicode_space(role.agent)), role.tools, role.skills, role.capabilities,
          role.worktree};
}

}  // namespace

std::expected<void, std::string> create_org_folders(const std::filesystem::path& folder) {
  for (const char* name : {"briefs", "state", "reports"}) {
    std::error_code ec;
    std::filesystem::create_directories(folder / name, ec);
    if (ec) return std::unexpected(ec.message());
  }
  return {};
}

std::expected<void, std::string> append_org_journal(const std::filesystem::path& folder, nlohmann::json line) {
  line["ts"] = now_local_timestamp();
  return append_jsonl(folder / "journal.jsonl", line);
}

std::string template_read_error(const std::filesystem::path& path, std::string_view error) {
  return fmt::format("读取模板 {} 失败: {}", path.string(), error);
}

std::string template_parse_error(const std::filesystem::path& path, std::string_view error) {
  return fmt::format("解析模板 {} 失败: {}", path.string(), error);
}

std::optional<OrgDefinition> find_org_preset(std::string_view id) {
  const auto wanted = or_default_preset(id);
  for (auto& preset : org_preset_catalog())
    if (preset.id == wanted) return std::move(preset);
  return std::nullopt;
}

std::expected<std::optional<OrgDefinition>, std::string> load_org_template(const std::filesystem::path& project_root,
                                                                           std::string_view template_id) {
  auto id = validate_org_id(template_id);
  if (!id) return std::unexpected(std::move(id.error()));
  const auto file = templates_dir(project_root) / (*id + ".json");
  if (!is_org_file(file)) return std::optional<OrgDefinition>();
  auto text = read_org_file_text(file);
  if (!text) return std::unexpected(template_read_error(file, text.error()));
  auto definition = org_definition_from_json(*text);
  if (!definition) return std::unexpected(template_parse_error(file, definition.error().message));
  if (auto refused = validate_org_definition(*definition)) return std::unexpected(std::move(*refused));
  if (definition->id != *id)
    return std::unexpected(fmt::format("模板文件 {} 的 id=`{}` 与文件名不一致", file.string(), definition->id));
  return std::optional<OrgDefinition>(std::move(*definition));
}

std::expected<InitializedOrg, std::string> init_org(const std::filesystem::path& project_root,
                                                    std::string_view template_id) {
  const std::string id(or_default_preset(template_id));
  std::optional<OrgDefinition> definition = find_org_preset(id);
  if (!definition) {
    auto local = load_org_template(project_root, id);
    if (!local) return std::unexpected(std::move(local.error()));
    definition = std::move(*local);
  }
  if (!definition)
    return std::unexpected(
        fmt::format("未知 org 模板 `{}`（可用见 template_list；本地模板目录 .zelt-agent/org/templates）", id));
  if (auto valid = refusal(validate_org_definition(*definition)); !valid) return std::unexpected(valid.error());
  auto folder = org_dir(project_root, definition->id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (is_org_file(*folder / "org.json")) {
    auto stored = resolve_current_org(project_root, definition->id);
    if (!stored) return std::unexpected(std::move(stored.error()));
    return InitializedOrg{std::move(*stored), true};
  }
  if (auto made = create_org_folders(*folder); !made) return std::unexpected(made.error());
  if (auto written = write_json_file(*folder / "org.json", serialize_org_definition(*definition)); !written)
    return std::unexpected(written.error());
  if (auto logged = append_org_journal(
          *folder, {{"event", "org_initialized"}, {"org_id", definition->id}, {"template", definition->id}});
      !logged)
    return std::unexpected(logged.error());
  return InitializedOrg{std::move(*definition), false};
}

std::string list_org_templates(const std::filesystem::path& project_root) {
  std::string out = "内置 org 模板：";
  for (const auto& preset : org_preset_catalog()) out += "\n- " + listing_counts(preset);
  out += "\n本地模板（.zelt-agent/org/templates）：";
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  std::filesystem::directory_iterator entries(templates_dir(project_root), ec);
  for (const std::filesystem::directory_iterator end; !ec && entries != end; entries.increment(ec))
    if (entries->path().extension() == ".json") files.push_back(entries->path());
  std::ranges::sort(files);
  if (files.empty()) return out + "\n- （无；用 template_save 保存当前 org 为模板）";
  for (const auto& file : files) {
    const std::string stem = base::is_valid_utf8(file.stem().native()) ? file.stem().string() : "?";
    auto text = read_org_file_text(file);
    auto definition = text ? org_definition_from_json(*text) : std::unexpected(Error(text.error()));
    if (!definition) {
      out += fmt::format("\n- ⚠️ [local] {} 无法解析：{}", stem, definition.error().message);
    } else if (auto refused = validate_org_definition(*definition)) {
      out += fmt::format("\n- ⚠️ [local] {} 不可用：{}", stem, *refused);
    } else {
      out += "\n- [local] " + listing_counts(*definition);
    }
  }
  return out;
}

std::expected<std::string, std::string> save_org_template(const std::filesystem::path& project_root,
                                                          std::string_view org_id, std::string_view template_id,
                                                          Overwrite overwrite) {
  auto org = resolve_current_org(project_root, org_id);
  if (!org) return std::unexpected(std::move(org.error()));
  const auto given = base::trim_unicode_space(template_id);
  auto id = validate_org_id(given.empty() ? std::string_view(org->id) : given);
  if (!id) return std::unexpected(std::move(id.error()));
  if (find_org_preset(*id))
    return std::unexpected(
        fmt::format("模板 id `{}` 与内置模板冲突（内置优先，保存后无法被 init 使用）；请换一个 id", *id));
  OrgDefinition templ = std::move(*org);
  templ.id = *id;
  templ.workspace = ".zelt-agent/org/" + *id;
  templ.secondmates.clear();
  if (auto valid = refusal(validate_org_definition(templ)); !valid) return std::unexpected(valid.error());
  const auto folder = templates_dir(project_root);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format("创建模板目录失败: {}", ec.message()));
  const nlohmann::json value = serialize_org_definition(templ);
  const auto file = folder / (*id + ".json");
  if (is_org_file(file)) {
    auto text = read_org_file_text(file);
    if (!text) return std::unexpected(template_read_error(file, text.error()));
    auto stored = record::parse_json(*text);
    if (!stored) return std::unexpected(template_parse_error(file, stored.error().message));
    if (*stored == value) return fmt::format("♻️ 模板 `{}` 已存在且内容一致（幂等复用）", *id);
    if (overwrite == Overwrite::Refuse)
      return std::unexpected(fmt::format("模板 `{}` 已存在且内容不同；确认后传 force=true 覆盖", *id));
  }
  if (auto written = write_json_file(file, value); !written) return std::unexpected(written.error());
  return fmt::format("✅ 已保存模板 `{}`（roles={}）→ .zelt-agent/org/templates/{}.json", *id, templ.roles.size(), *id);
}

std::expected<std::string, std::string> import_org_definition(const std::filesystem::path& project_root,
                                                              std::string_view json_text, Overwrite overwrite) {
  auto value = record::parse_json(json_text);
  if (!value) return std::unexpected(fmt::format("解析 org JSON 失败: {}", value.error().message));
  // The raw value, unknown keys included: a secret pasted under any key never reaches the folder.
  if (auto secret = check_org_secret_fields(*value); !secret) return std::unexpected(std::move(secret.error()));
  auto definition = org_definition_from_value(*value);
  if (!definition) return std::unexpected(fmt::format("解析 org JSON 失败: {}", definition.error().message));
  if (auto valid = refusal(validate_org_definition(*definition)); !valid) return std::unexpected(valid.error());
  auto folder = org_dir(project_root, definition->id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  const nlohmann::json written_value = serialize_org_definition(*definition);
  std::string_view mode = "created";
  if (is_org_file(*folder / "org.json")) {
    auto stored = resolve_current_org(project_root, definition->id);
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (serialize_org_definition(*stored) == written_value)
      return fmt::format("♻️ org `{}` 已存在且内容一致（幂等复用，未写入）", definition->id);
    if (overwrite == Overwrite::Refuse)
      return std::unexpected(
          fmt::format("org `{}` 已存在且内容不同；未覆盖。确认要替换请传 force=true", definition->id));
    mode = "forced_update";
  }
  if (auto made = create_org_folders(*folder); !made) return std::unexpected(made.error());
  if (auto written = write_json_file(*folder / "org.json", written_value); !written)
    return std::unexpected(written.error());
  if (auto logged =
          append_org_journal(*folder, {{"event", "org_imported"}, {"mode", std::string(mode)}, {"org_id", definition->id}});
      !logged)
    return std::unexpected(logged.error());
  if (mode == "created") return fmt::format("✅ org `{}` 已导入（新建）", definition->id);
  return fmt::format("✅ org `{}` 已强制覆盖导入", definition->id);
}

std::expected<std::string, std::string> import_org_definition_file(const std::filesystem::path& project_root,
                                                                   std::string_view path, Overwrite overwrite) {
  auto file = project_relative_path(project_root, path);
  if (!file) return std::unexpected(std::move(file.error()));
  auto text = read_org_file_text(*file);
  if (!text) return std::unexpected(fmt::format("读取 {} 失败: {}", file->string(), text.error()));
  return import_org_definition(project_root, *text, overwrite);
}

std::expected<std::string, std::string> org_definition_json_text(const std::filesystem::path& project_root,
                                                                 std::string_view org_id) {
  auto org = resolve_current_org(project_root, org_id);
  if (!org) return std::unexpected(std::move(org.error()));
  return org_definition_export_text(*org);
}

std::expected<std::string, std::string> export_org_definition(const std::filesystem::path& project_root,
                                                              std::string_view org_id, std::string_view path) {
  auto text = org_definition_json_text(project_root, org_id);
  if (!text) return text;
  auto file = project_relative_path(project_root, path);
  if (!file) return std::unexpected(std::move(file.error()));
  // A folder of the path that links out of the project would carry the export with it.
  if (!base::is_inside_root_on_disk(file->parent_path(), project_root))
    return std::unexpected(std::string("path 必须是项目内相对路径"));
  std::error_code ec;
  std::filesystem::create_directories(file->parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  if (auto written = base::atomic_write_str(*file, *text); !written) return std::unexpected(written.error().message);
  return fmt::format("✅ org `{}` 已导出到 `{}`", org_id, base::trim_unicode_space(path));
}

std::expected<void, std::string> save_org_definition(const std::filesystem::path& project_root,
                                                     const OrgDefinition& definition) {
  if (auto valid = refusal(validate_org_definition(definition)); !valid) return valid;
  auto folder = org_dir(project_root, definition.id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  return write_json_file(*folder / "org.json", serialize_org_definition(definition));
}

std::expected<std::filesystem::path, std::string> project_relative_path(const std::filesystem::path& project_root,
                                                                        std::string_view path) {
  const auto trimmed = base::trim_unicode_space(path);
  if (trimmed.empty()) return std::unexpected(std::string("path 不能为空"));
  if (is_absolute_form(trimmed)) return std::unexpected(std::string("path 必须是项目内相对路径"));
  if (has_parent_step(trimmed)) return std::unexpected(std::string("path 不得包含 `..`"));
  return project_root / std::string(trimmed);
}

const OrgRole* match_org_role(const OrgDefinition& org, std::string_view query) {
  const auto wanted = base::trim_unicode_space(query);
  if (wanted.empty()) return nullptr;
  for (const auto& role : org.roles)
    if (base::ascii_iequals(role.id, wanted) || base::ascii_iequals(role.name, wanted)) return &role;
  return nullptr;
}

const OrgRole* member_role(const OrgDefinition& org, std::string_view member) {
  if (member.empty()) return nullptr;
  for (const OrgRole& role : org.roles)
    if (role.agent == member || role.id == member) return &role;
  return nullptr;
}

std::optional<OrgRole> unique_role_match(const std::vector<OrgDefinition>& orgs, std::string_view query) {
  std::optional<OrgRole> found;
  std::size_t holders = 0;
  for (const auto& org : orgs)
    if (const OrgRole* role = match_org_role(org, query); role && !base::is_unicode_blank(role->agent)) {
      ++holders;
      found = *role;
    }
  if (holders != 1) return std::nullopt;
  return found;
}

std::optional<ResolvedOrgRole> find_org_role(const std::filesystem::path& project_root, std::string_view org_id,
                                             std::string_view query) {
  if (base::is_unicode_blank(query)) return std::nullopt;
  const auto org = resolve_current_org(project_root, org_id);
  if (!org) return std::nullopt;
  const OrgRole* role = match_org_role(*org, query);
  if (role == nullptr || base::is_unicode_blank(role->agent)) return std::nullopt;
  return resolved(*role);
}

std::optional<ResolvedOrgRole> find_role_in_any_org(const std::filesystem::path& project_root, std::string_view query) {
  std::vector<OrgDefinition> orgs;
  for (const auto& id : list_project_org_dirs(project_root))
    if (auto org = resolve_current_org(project_root, id)) orgs.push_back(std::move(*org));
  const auto role = unique_role_match(orgs, query);
  if (!role) return std::nullopt;
  return resolved(*role);
}

}  // namespace zelt::agent_org
