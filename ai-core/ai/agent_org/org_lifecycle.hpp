// The life of an organisation in a project: creating it from a built-in preset or a local template
// (`.zelt-agent/org/templates/<id>.json`), saving and listing templates, importing and exporting a
// definition, saving a changed one, and finding a role by id or name. Creating, importing and
// saving a template are idempotent: an identical repeat writes nothing, different content needs
// `Overwrite::Force`. Every call works on the plain files (org_folder.hpp) and answers with a
// notice or the refusal's text; a failed call leaves what it already wrote. Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/agent_org/org_definition.hpp"

namespace zelt::agent_org {

// Whether different content may replace what is stored.
enum class Overwrite : std::uint8_t { Refuse, Force };

// Creates the folders a new organisation starts with, `briefs`, `state` and `reports` in this order
// (with missing parents); the first error is the system's text.
std::expected<void, std::string> create_org_folders(const std::filesystem::path& folder);

// Appends `line` with `ts` set to now_local_timestamp() to `journal.jsonl` in the organisation's
// `folder` (append_jsonl: keys in byte order, secrets masked); append_jsonl's error texts.
std::expected<void, std::string> append_org_journal(const std::filesystem::path& folder, nlohmann::json line);

// "读取模板 {path} 失败: {error}" and "解析模板 {path} 失败: {error}".
std::string template_read_error(const std::filesystem::path& path, std::string_view error);
std::string template_parse_error(const std::filesystem::path& path, std::string_view error);

// The built-in preset `id` (trimmed; blank: "software-factory"), compared byte for byte, or none.
std::optional<OrgDefinition> find_org_preset(std::string_view id);

// The validated local template `id`; none when its file is no regular file. Refusals: the id check,
// the read and parse texts, validation, and "模板文件 {path} 的 id=`{id}` 与文件名不一致".
std::expected<std::optional<OrgDefinition>, std::string> load_org_template(const std::filesystem::path& project_root,
                                                                           std::string_view template_id);

struct InitializedOrg {
  OrgDefinition definition;
  bool existed = false;  // true: the stored organisation, nothing written
};

// Creates the organisation of preset or template `template_id` (blank: "software-factory"; a
// preset wins over a template of the same id): the folders briefs, state and reports, `org.json`
// and the "org_initialized" journal line. When its `org.json` exists, the stored definition.
std::expected<InitializedOrg, std::string> init_org(const std::filesystem::path& project_root,
                                                    std::string_view template_id);

// The listing of the presets and the local templates, each with its roles and routines counted.
std::string list_org_templates(const std::filesystem::path& project_root);

// Saves organisation `org_id` (blank: the first) as template `template_id` (blank: the
// organisation's id), its workspace rewritten and its secondmates dropped.
std::expected<std::string, std::string> save_org_template(const std::filesystem::path& project_root,
                                                          std::string_view org_id, std::string_view template_id,
                                                          Overwrite overwrite);

// Imports a definition from JSON text: a secret key anywhere in the raw value is refused before
// the definition is read; then validation, and creation or an idempotent or forced replacement
// (journal line "org_imported" with `mode` "created" or "forced_update").
std::expected<std::string, std::string> import_org_definition(const std::filesystem::path& project_root,
                                                              std::string_view json_text, Overwrite overwrite);
// The same from a file given by a path inside the project (project_relative_path).
std::expected<std::string, std::string> import_org_definition_file(const std::filesystem::path& project_root,
                                                                   std::string_view path, Overwrite overwrite);

// Organisation `org_id` (blank: the first) as indented JSON text in declaration order.
std::expected<std::string, std::string> org_definition_json_text(const std::filesystem::path& project_root,
                                                                 std::string_view org_id);
// Writes org_definition_json_text to a path inside the project: "✅ org `{id}` 已导出到 `{path}`".
std::expected<std::string, std::string> export_org_definition(const std::filesystem::path& project_root,
                                                              std::string_view org_id, std::string_view path);

// Validates `definition` and writes it as its organisation's `org.json` (no journal line).
std::expected<void, std::string> save_org_definition(const std::filesystem::path& project_root,
                                                     const OrgDefinition& definition);

// `root` joined with the trimmed `path` when it is a relative path without "..": "path 不能为空",
// "path 必须是项目内相对路径" (absolute, a drive letter or a UNC form) or "path 不得包含 `..`".
std::expected<std::filesystem::path, std::string> project_relative_path(const std::filesystem::path& project_root,
                                                                        std::string_view path);

// A role as the callers that give it work need it: its id, its trimmed agent (never empty), and
// copies of its tools, skills, capabilities and worktree word.
struct ResolvedOrgRole {
  std::string role_id;
  std::string agent;
  std::vector<std::string> tools;
  std::vector<std::string> skills;
  std::vector<std::string> capabilities;
  std::optional<std::string> worktree;
  bool operator==(const ResolvedOrgRole&) const = default;
};

// The first role of `org`, in order, whose id or name equals the trimmed `query` ignoring ASCII
// case (the id before the name within one role); null for a blank query or no match. The one
// matcher of roles by a caller's text.
const OrgRole* match_org_role(const OrgDefinition& org, std::string_view query);

// The first role of `org`, in order, whose agent or id is exactly `member` (the agent tested
// before the id within one role); null for an empty `member` or no match. How a session's agent
// or role id finds its organisation role.
const OrgRole* member_role(const OrgDefinition& org, std::string_view member);

// The role of one organisation's definitions that `query` matches when exactly one of them has one.
std::optional<OrgRole> unique_role_match(const std::vector<OrgDefinition>& orgs, std::string_view query);

// The role `query` names in organisation `org_id` (blank: the first); none when the organisation
// does not load, nothing matches or the role's agent is blank. Never fails.
std::optional<ResolvedOrgRole> find_org_role(const std::filesystem::path& project_root, std::string_view org_id,
                                             std::string_view query);
// The same over every organisation of the project, when exactly one matches.
std::optional<ResolvedOrgRole> find_role_in_any_org(const std::filesystem::path& project_root, std::string_view query);

}  // namespace zelt::agent_org
