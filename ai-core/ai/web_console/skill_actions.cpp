#include "ai/web_console/skill_actions.hpp"

#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/skills/install/skill_installer.hpp"
#include "ai/skills/install/skill_source.hpp"
#include "ai/skills/skill_registry.hpp"
#include "ai/web_console/catalogs.hpp"
#include "ai/web_console/view_json.hpp"
#include "base/record/record.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::web_console {
namespace {

using nlohmann::json;

constexpr std::string_view kSkillNotFound = "未找到技能";

std::string failure(std::string_view error) { return json{{"error", error}, {"ok", false}}.dump(); }

std::string saved_reply(const skills::SkillRegistry& registry) {
  if (auto saved = skills::save_skills_json(registry); !saved) return failure(saved.error().message);
  return json{{"ok", true}}.dump();
}

// The registry after an install or removal: loaded for the configured project, folders rescanned.
skills::SkillRegistry fresh_registry() {
  return skills::load_skills_json(skill_root_of(config_store::current_ai_config().project_root));
}

std::string toggle(skills::SkillRegistry& registry, const json& body) {
  const std::string id(base::trim_unicode_space(member_text(body, "id").value_or("")));
  if (id.empty()) return failure(kSkillNotFound);
  const bool enabled = member_flag(body, "enabled", true);
  const bool builtin = member_flag(body, "builtin", false);
  if (!skills::set_skill_enabled(registry, id, enabled,
                                 builtin ? skills::SkillSource::Builtin : skills::SkillSource::NotBuiltin))
    return failure(kSkillNotFound);
  return saved_reply(registry);
}

std::string reload(skills::SkillRegistry& registry) {
  skills::refresh_filesystem_skills(registry, skill_root_of(config_store::current_ai_config().project_root));
  return json{{"catalog", skill_catalog_json(registry)}, {"filesystem", registry.filesystem.size()}, {"ok", true}}.dump();
}

std::string uninstall(const json& body) {
  const std::string id = member_text(body, "id").value_or("");
  auto removed = skills::uninstall_global_skill(id);
  if (!removed) return failure(removed.error());
  return json{{"catalog", skill_catalog_json(fresh_registry())}, {"id", id}, {"message", *removed}, {"ok", true}}.dump();
}

// Downloads pass the address guard; hosts the user allow-listed may be internal.
skills::SkillSourceAccess source_access() {
  return skills::SkillSourceAccess{.allowlist = config_store::current_ai_config().web_search.fetch_ssrf_allowlist};
}

std::string install(const json& body) {
  // A `source` of another type is an empty source; `path` stands in only for a missing one.
  std::string source;
  if (const json* given = member_of(body, "source")) {
    if (given->is_string()) source = given->get<std::string>();
  } else {
    source = member_text(body, "path").value_or("");
  }
  const skills::SkillInstallOptions options{member_flag(body, "overwrite", false),
                                            member_flag(body, "acknowledge_risk", false),
                                            member_flag(body, "force", false)};
  const skills::SkillSourceAccess access = source_access();
  if (!options.acknowledge_risk && !options.force) {
    // A failing review is not answered here: reading the source below fails the same way.
    if (const auto review = skills::preview_skill_source(source, access);
        review && review->risk != skills::SkillAuditRisk::Low)
      return json{{"audit", skills::skill_audit_json(*review)},
                  {"error", fmt::format("技能 `{}` 需安全审查确认（风险{}）", review->skill_id,
                                        skills::skill_audit_risk_label(review->risk))},
                  {"needs_acknowledgment", true},
                  {"ok", false}}
          .dump();
  }
  auto resolved = skills::resolve_skill_source(source, access);
  if (!resolved) return failure(resolved.error());
  auto installed = skills::install_global_skill(*resolved, options);
  if (!installed) return failure(installed.error());
  return json{{"audit", skills::skill_audit_json(installed->audit)},
              {"catalog", skill_catalog_json(fresh_registry())},
              {"id", installed->id},
              {"message", installed->message},
              {"ok", true}}
      .dump();
}

}  // namespace

std::string skills_action(std::string_view body_text) {
  const json body = json::parse(body_text, nullptr, /*allow_exceptions=*/false);
  // Held from the load to the save; a lock that cannot be taken leaves the change to go on without.
  const auto lock = skills::lock_skill_registry();
  if (!lock) log::warn("ai.skills", fmt::format("技能注册表加锁失败: {}", lock.error().message));
  skills::SkillRegistry registry = skills::load_skills_json(std::nullopt);
  const std::optional<std::string> action = member_text(body, "action");
  if (!action) {
    if (const json* customs = member_of(body, "customs"); customs && customs->is_array()) {
      registry.customs.clear();
      for (const json& element : *customs)
        if (auto skill = record::from_json<skills::Skill>(element)) registry.customs.push_back(std::move(*skill));
    }
    return saved_reply(registry);
  }
  if (*action == "toggle") return toggle(registry, body);
  if (*action == "reload") return reload(registry);
  if (*action == "install") return install(body);
  if (*action == "uninstall") return uninstall(body);
  if (*action == "delete") {
    skills::remove_custom_skill(registry, base::trim_unicode_space(member_text(body, "id").value_or("")));
  } else if (*action == "upsert") {
    if (const json* skill = member_of(body, "skill"))
      if (auto read = record::from_json<skills::Skill>(*skill)) skills::upsert_custom_skill(registry, std::move(*read));
  }
  return saved_reply(registry);
}

}  // namespace zelt::web_console
