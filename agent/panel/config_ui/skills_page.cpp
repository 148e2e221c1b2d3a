#include "agent/panel/config_ui/skills_page.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "agent/panel/api/agent_client.hpp"
#include "agent/panel/app/page_host.hpp"
#include "agent/panel/config_ui/fields.hpp"
#include "agent/panel/config_ui/json_cfg.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/widgets.hpp"

namespace zelt::panel {

using nlohmann::json;

namespace {

// A catalogue entry's switch: its `enabled` when a boolean, else on.
bool enabled_of(const json& skill) {
  const json* enabled = reply_member(skill, "enabled");
  return enabled == nullptr || !enabled->is_boolean() || enabled->get<bool>();
}

const json* array_of(const json& catalogue, std::string_view key) {
  const json* list = reply_member(catalogue, key);
  return list != nullptr && list->is_array() ? list : nullptr;
}

// A failed read keeps the catalogue as it was, without a word.
void reload(const ConfigPageContext& c, SkillsPageState& s) {
  if (auto reply = api_get_skills(c.client)) s.skills_catalog = *std::move(reply);
}

std::int64_t now_seconds(const SkillsPageState& s) {
  const std::int64_t now = s.unix_seconds ? s.unix_seconds()
                                          : std::chrono::duration_cast<std::chrono::seconds>(
                                                std::chrono::system_clock::now().time_since_epoch())
                                                .count();
  return std::max<std::int64_t>(now, 0);
}

void custom_rows(const ConfigPageContext& c, SkillsPageState& s, std::vector<SkillToggle>& toggles,
                 std::optional<std::string>& pending_delete) {
  const bool en = c.is_english;
  ui::heading(localized_text(en, "agent-config-skills-custom"));
  ui::same_line();
  if (ui::button(localized_text(en, "agent-config-skills-add"), "skill_add")) {
    s.skill_editor = json{{"id", fmt::format("skill_{}", now_seconds(s))},
                          {"name", localized_text(en, "agent-config-skills-new-name")},
                          {"description", ""},
                          {"system_prompt", ""},
                          {"tags", json::array()},
                          {"enabled", true}};
  }
  const json* customs = array_of(s.skills_catalog, "customs");
  if (customs == nullptr) return;
  for (std::size_t i = 0; i < customs->size(); ++i) {
    const json& skill = (*customs)[i];
    const std::string id = json_text_or(skill, "id");
    bool enabled = enabled_of(skill);
    if (ui::checkbox(json_text_or(skill, "name", "?"), enabled, fmt::format("custom_skill_{}", i)))
      toggles.push_back({id, enabled, false});
    ui::same_line();
    if (ui::small_button(localized_text(en, "common-menu-edit"), fmt::format("custom_edit_{}", i))) s.skill_editor = skill;
    ui::same_line();
    if (ui::small_button(localized_text(en, "agent-config-delete"), fmt::format("custom_delete_{}", i))) pending_delete = id;
  }
}

void editor(ConfigPageContext& c, SkillsPageState& s) {
  const bool en = c.is_english;
  json copy = *s.skill_editor;
  if (!copy.is_object()) copy = json::object();
  ui::spaced_separator();
  ui::heading(localized_text(en, "agent-config-skills-edit"));
  json_text_field(copy, "name", localized_text(en, "agent-config-field-name"), false);
  json_text_field(copy, "description", localized_text(en, "agent-config-agents-description"), false);
  json_multiline_field(copy, "system_prompt", "System Prompt", 6);
  ui::label(localized_text(en, "agent-config-skills-tags"));
  ui::same_line();
  const json* tags = reply_member(copy, "tags");
  copy["tags"] = list_text_field("skill_tags", tags != nullptr ? *tags : json());
  if (ui::button(localized_text(en, "agent-config-skills-save"), "skill_save")) {
    const auto saved = api_save_skills(c.client, {{"action", "upsert"}, {"skill", copy}});
    if (saved) {
      c.config_status = localized_text(en, "agent-config-skills-saved");
      s.skill_editor.reset();
      reload(c, s);
    } else {
      c.config_status = localized_text_args(en, "agent-config-skills-save-failed", {{"error", saved.error().message}});
    }
  }
  ui::same_line();
  if (ui::button(localized_text(en, "common-cancel"), "skill_cancel")) s.skill_editor.reset();
  if (s.skill_editor) s.skill_editor = std::move(copy);
}

}  // namespace

void SkillsPageState::forget_agent() { skills_catalog = json::object(); }

void draw_skills_page(ConfigPageContext& c, SkillsPageState& s) {
  const bool en = c.is_english;
  ui::heading(localized_text(en, "agent-config-skills-title"));
  ui::hint(localized_text(en, "agent-config-skills-hint"));
  if (ui::button(localized_text(en, "agent-config-pages-refresh"), "skills_refresh") ||
      array_of(s.skills_catalog, "builtins") == nullptr)
    reload(c, s);

  std::vector<SkillToggle> toggles;
  ui::spaced_separator();
  ui::heading(localized_text(en, "agent-config-skills-builtin"));
  if (const json* builtins = array_of(s.skills_catalog, "builtins")) {
    if (builtins->empty()) ui::weak_label(localized_text(en, "agent-config-skills-no-builtin"));
    for (const json& skill : *builtins)
      skill_toggle_card(json_text_or(skill, "id"), enabled_of(skill), json_text_or(skill, "name", "?"), toggles,
                        json_text_or(skill, "description"));
  }

  std::optional<std::string> pending_delete;
  custom_rows(c, s, toggles, pending_delete);

  // Sent one after the other; their outcomes are not shown, the catalogue read afterwards is.
  for (const SkillToggle& toggle : toggles)
    (void)api_save_skills(c.client, {{"action", "toggle"}, {"id", toggle.id}, {"enabled", toggle.enabled},
                                     {"builtin", toggle.builtin}});
  if (!toggles.empty()) reload(c, s);
  if (pending_delete) {
    (void)api_save_skills(c.client, {{"action", "delete"}, {"id", *pending_delete}});
    reload(c, s);
  }
  if (s.skill_editor) editor(c, s);
}

}  // namespace zelt::panel
