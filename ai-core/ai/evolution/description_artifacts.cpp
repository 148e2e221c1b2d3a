#include "ai/evolution/description_artifacts.hpp"

#include <fmt/format.h>

#include "ai/evolution/edit_text_limits.hpp"
#include "ai/self_evolution/value_hash.hpp"
#include "ai/skills/skill_registry.hpp"
#include "ai/tool_catalog/execute/custom_tool_store.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/file_lock.hpp"
#include "base/paths.hpp"
#include "base/record/record.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::evolution {

namespace {

using nlohmann::json;

Result<ArtifactKind> kind_of(std::string_view component) {
  const auto kind = parse_artifact_kind(component);
  if (!kind) return fail(fmt::format("未知制品组件: {}", component));
  return *kind;
}

// The entry of `target` in the document, or null: the first with that id (skills) or name (tools).
template <class J>
J* entry_of(J& document, ArtifactKind kind, std::string_view target) {
  J* list = nullptr;
  if (kind == ArtifactKind::Skill) {
    if (document.is_object()) {
      const auto customs = document.find("customs");
      if (customs != document.end() && customs->is_array()) list = &*customs;
    }
  } else if (document.is_array()) {
    list = &document;
  }
  if (list == nullptr) return nullptr;
  const char* key = kind == ArtifactKind::Skill ? "id" : "name";
  for (auto& item : *list) {
    if (!item.is_object()) continue;
    const auto it = item.find(key);
    if (it != item.end() && it->is_string() && it->template get_ref<const std::string&>() == target) return &item;
  }
  return nullptr;
}

}  // namespace

std::optional<ArtifactKind> parse_artifact_kind(std::string_view component) {
  const std::string word = base::ascii_lower(base::trim_unicode_space(component));
  if (word == "skill_desc") return ArtifactKind::Skill;
  if (word == "tool_desc") return ArtifactKind::Tool;
  return std::nullopt;
}

std::filesystem::path artifact_file_path(ArtifactKind kind) {
  return base::data_path("ai") / (kind == ArtifactKind::Skill ? "skills.json" : "custom_tools.json");
}

Result<json> load_artifact_file(ArtifactKind kind) {
  const auto path = artifact_file_path(kind);
  const auto bytes = base::read_file_bytes(path);
  if (!bytes) return fail(fmt::format("读取 {} 失败: {}", path.string(), bytes.error().message));
  if (!*bytes) return kind == ArtifactKind::Skill ? json{{"customs", json::array()}} : json::array();
  auto document = record::parse_json(**bytes);
  if (!document) return fail(fmt::format("解析 {} 失败: {}", path.string(), document.error().message));
  return document;
}

Result<std::string> find_artifact_description(const json& document, ArtifactKind kind, std::string_view target) {
  const json* entry = entry_of(document, kind, target);
  if (entry == nullptr) return fail(fmt::format("制品目标 `{}` 不存在", target));
  if (kind == ArtifactKind::Tool) {
    const auto source = entry->find("source");
    if (source != entry->end() && source->is_string() && source->get_ref<const std::string&>().starts_with("plugin:"))
      return fail(fmt::format("工具 `{}` 来自插件，描述不可由自进化修改", target));
  }
  const auto description = entry->find("description");
  if (description == entry->end() || !description->is_string())
    return fail(fmt::format("制品 `{}` 缺少 description", target));
  return description->get<std::string>();
}

Result<json*> find_artifact_entry(json& document, ArtifactKind kind, std::string_view target) {
  json* entry = entry_of(document, kind, target);
  if (entry != nullptr) return entry;
  if (kind == ArtifactKind::Tool) return fail(fmt::format("自定义工具 `{}` 不存在（只能改用户注册的工具）", target));
  return fail(fmt::format("自定义 skill `{}` 不存在（只能改已存在的自定义 skill）", target));
}

Result<void> check_current_description(std::string_view component, std::string_view target) {
  const ArtifactKind kind = ZELT_TRY(kind_of(component));
  const json document = ZELT_TRY(load_artifact_file(kind));
  const std::string description = ZELT_TRY(find_artifact_description(document, kind, target));
  return check_description_text(description);
}

json current_description_value(std::string_view component, std::string_view target) {
  const auto kind = parse_artifact_kind(component);
  if (!kind) return nullptr;
  const auto document = load_artifact_file(*kind);
  if (!document) return nullptr;
  const auto description = find_artifact_description(*document, *kind, target);
  return description ? json(*description) : json(nullptr);
}

Result<std::pair<json, json>> build_description_edit(std::string_view component, std::string_view target,
                                                     std::string_view field, const json& value) {
  if (field != "description") return fail("skill/tool 编辑只支持 field=description");
  const ArtifactKind kind = ZELT_TRY(kind_of(component));
  if (!value.is_string()) return fail("description 编辑的 value 必须是字符串");
  ZELT_TRY(check_description_text(value.get_ref<const std::string&>()));
  const json document = ZELT_TRY(load_artifact_file(kind));
  std::string old_text = ZELT_TRY(find_artifact_description(document, kind, target));
  return std::pair<json, json>{json(std::move(old_text)), value};
}

Result<void> revert_description_edit(std::string_view component, std::string_view target, const json& old_value,
                                     const json& new_value) {
  const ArtifactKind kind = ZELT_TRY(kind_of(component));
  if (!old_value.is_string()) return fail("回滚缺少旧描述字符串");
  if (!new_value.is_string()) return fail("回滚缺少新描述字符串");
  // The skill registry's own writers hold its lock from load to save; so does the rollback, which
  // then cannot save over a change they make meanwhile.
  std::optional<base::FileLock> registry_lock;
  if (kind == ArtifactKind::Skill) registry_lock.emplace(ZELT_TRY(skills::lock_skill_registry()));
  json document = ZELT_TRY(load_artifact_file(kind));
  const std::string current = ZELT_TRY(find_artifact_description(document, kind, target));
  // Somebody changed the description after the edit: the rollback does not overwrite that.
  if (current != new_value.get_ref<const std::string&>()) return fail("当前描述已被其他修改，拒绝回滚（请人工合并）");
  json* entry = ZELT_TRY(find_artifact_entry(document, kind, target));
  (*entry)["description"] = old_value;
  const auto path = artifact_file_path(kind);
  // The document was read as UTF-8 JSON, so the writer cannot fail on it.
  ZELT_TRY(base::atomic_write(path, record::to_text_pretty(document)));
  if (kind == ArtifactKind::Tool) {
    if (auto reloaded = tools::reload_custom_tools(); !reloaded) return fail(reloaded.error());
  }
  return {};
}

Result<std::string> artifact_content_hash(std::string_view component) {
  const ArtifactKind kind = ZELT_TRY(kind_of(component));
  const json document = ZELT_TRY(load_artifact_file(kind));
  return self_evolution::value_hash(document);
}

}  // namespace zelt::evolution
