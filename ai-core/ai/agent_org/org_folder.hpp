// The files of a project's organisations, `<project>/.zelt-agent/org/<id>/`: the check every
// organisation, work item, template, role, channel and secondmate id passes before it becomes part
// of a path, the organisation's folder, the writers of whole JSON files, of event lines and of
// plain files under it, the ids and time stamps they carry, the list of the project's
// organisations and the organisation a caller means when it names none. Every call reads the
// files afresh; nothing is cached and nothing is locked (whole files are replaced atomically, each
// event line is one append). Any thread. Errors are the texts shown to the user and the model.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/agent_org/org_definition.hpp"
#include "base/time.hpp"

namespace zelt::agent_org {

// The trimmed id when it has 1 to 64 bytes, each an ASCII letter, digit, "-" or "_"; otherwise
// "org/work item id 不能为空且不能超过 64 字符" (blank or too long) or
// "非法 id `{}`（只允许字母/数字/-/_）".
std::expected<std::string, std::string> validate_org_id(std::string_view id);

// `<root>/.zelt-agent/org/<id>` for a valid id (joined as given, blanks included, so a padded id
// names no existing organisation), else the check's text.
std::expected<std::filesystem::path, std::string> org_dir(const std::filesystem::path& project_root,
                                                          std::string_view org_id);

// Writes `value` (keys in byte order) as indented JSON, two spaces, through a temporary file
// beside `path`, creating its folders: "创建目录失败 {folder}: {error}", or the write's error.
std::expected<void, std::string> write_json_file(const std::filesystem::path& path, const nlohmann::json& value);

// Appends `value` as one compact line (keys in byte order, registered secrets masked in its
// strings), creating the folders: "创建目录失败 {folder}: {error}" or "写事件失败: {error}".
std::expected<void, std::string> append_jsonl(const std::filesystem::path& path, const nlohmann::json& value);

// Writes `bytes` whole through a temporary file, creating the folders: "创建目录失败 {folder}:
// {error}", or the write's error unchanged. For the files not written as JSON values (briefs,
// reports, bindings, job files).
std::expected<void, std::string> write_org_file(const std::filesystem::path& path, std::string_view bytes);

// The whole text of `path`; the error is the system's text (that of ENOENT for a missing file).
std::expected<std::string, std::string> read_org_file_text(const std::filesystem::path& path);

// The local time "%Y-%m-%d %H:%M:%S": the `ts` of every line and the times of work items.
using base::now_local_timestamp;

// "wi-{local %Y%m%d-%H%M%S}-{four hexadecimal digits of a fresh random UUID}".
std::string new_work_item_id();

// The names of the entries of `<root>/.zelt-agent/org/` that hold a regular file `org.json`
// (ill-formed UTF-8 replaced), in byte order; empty when the folder cannot be read.
std::vector<std::string> list_project_org_dirs(const std::filesystem::path& project_root);

// The smallest of list_project_org_dirs, or none.
std::optional<std::string> first_org_id(const std::filesystem::path& project_root);

// The trimmed id when it is valid and its organisation's `org.json` exists; else none.
std::optional<std::string> existing_org_id(const std::filesystem::path& project_root, std::string_view org_id);

// The definition in `org.json` of the organisation `org_id` names (trimmed; blank: the first
// organisation of the project) and the file's time, not validated: "没有找到 org；请先
// agent_org(action=init)", the id check's text, "读取 {path} 失败: {error}" or
// "解析 org.json 失败: {error}". Callers then work in the folder of the definition's own `id`.
std::expected<ResolvedOrg, std::string> load_current_org(const std::filesystem::path& project_root,
                                                         std::string_view org_id);
// The same, the definition only.
std::expected<OrgDefinition, std::string> resolve_current_org(const std::filesystem::path& project_root,
                                                              std::string_view org_id);

// Appends to the organisation's `journal.jsonl` the line {"event":"ticket_decision","org",
// "source","status","ticket_id","ts"}. An organisation id the check refuses, or a failed append,
// writes nothing and is not reported: the decision itself already happened.
void record_ticket_decision(const std::filesystem::path& project_root, std::string_view org_id,
                            std::string_view ticket_id, std::string_view status, std::string_view source);

}  // namespace zelt::agent_org
