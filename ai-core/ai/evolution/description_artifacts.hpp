// The two description files a self-evolution edit may change besides the configuration, the
// "artifacts": `skills.json` (the custom skills under `customs`, each found by its `id`) and
// `custom_tools.json` (an array of tools, each found by its `name`), both in the data directory's
// `ai` folder. The files are the user's: they are handled as whole JSON documents and every value
// but the one description is carried through as read; a tool a plugin brought (`source` starting
// with "plugin:") is never edited. A missing file reads as its default document; a malformed one
// fails every operation but current_description_value. No lock of their own: the content hash
// compared before promotion and the compare-before-restore of a rollback catch other writers.
// Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace zelt::evolution {

enum class ArtifactKind { Skill, Tool };

// "skill_desc" → Skill, "tool_desc" → Tool, after trimming and lower-casing ASCII; none else.
std::optional<ArtifactKind> parse_artifact_kind(std::string_view component);

// `ai/skills.json` or `ai/custom_tools.json` in the data directory.
std::filesystem::path artifact_file_path(ArtifactKind kind);

// The document: {"customs": []} or [] when the file is missing; "读取 {path} 失败: {error}",
// "解析 {path} 失败: {error}".
Result<nlohmann::json> load_artifact_file(ArtifactKind kind);

// The current description of the first entry of `target` (byte for byte): "制品目标 `{}` 不存在",
// "工具 `{}` 来自插件，描述不可由自进化修改", "制品 `{}` 缺少 description".
Result<std::string> find_artifact_description(const nlohmann::json& document, ArtifactKind kind,
                                              std::string_view target);

// The first entry of `target`, to change in place: "自定义工具 `{}` 不存在（只能改用户注册的工具）",
// "自定义 skill `{}` 不存在（只能改已存在的自定义 skill）".
Result<nlohmann::json*> find_artifact_entry(nlohmann::json& document, ArtifactKind kind, std::string_view target);

// The target's current description, loaded afresh, within the description limits;
// "未知制品组件: {component}" for a component without a kind.
Result<void> check_current_description(std::string_view component, std::string_view target);

// The target's current description as a JSON string; null when any step fails.
nlohmann::json current_description_value(std::string_view component, std::string_view target);

// The old and the new description (JSON strings) of an edit that sets `target`'s description to
// `value`; writes nothing. "skill/tool 编辑只支持 field=description", "未知制品组件: {}",
// "description 编辑的 value 必须是字符串", the description limits, then the lookups' errors.
Result<std::pair<nlohmann::json, nlohmann::json>> build_description_edit(std::string_view component,
                                                                         std::string_view target,
                                                                         std::string_view field,
                                                                         const nlohmann::json& value);

// Puts the old description back when the file still holds the edit's new one ("当前描述已被其他修改，
// 拒绝回滚（请人工合并）" otherwise, the file untouched): the whole document written again with two
// spaces of indentation and keys in byte order, atomically; the tool registry is reloaded for a
// tool (its error returned after the file was written).
Result<void> revert_description_edit(std::string_view component, std::string_view target,
                                     const nlohmann::json& old_value, const nlohmann::json& new_value);

// value_hash of the artifact document (of the default document when the file is missing).
Result<std::string> artifact_content_hash(std::string_view component);

}  // namespace zelt::evolution
