#include "agent/panel/config_ui/agent_capability_editor.hpp"

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/panel/config_ui/choice_lists.hpp"
#include "agent/panel/config_ui/fields.hpp"
#include "agent/panel/config_ui/json_cfg.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/widgets.hpp"

namespace zelt::panel {

using nlohmann::json;

namespace {

// The record, read without creating anything; null when a step is missing or not an object.
const json* capability_record(const json& document, const std::string& agent_id) {
  if (!document.is_object()) return nullptr;
  const auto task = document.find("task");
  if (task == document.end() || !task->is_object()) return nullptr;
  const auto all = task->find("agent_capabilities");
  if (all == task->end() || !all->is_object()) return nullptr;
  const auto record = all->find(agent_id);
  return record == all->end() ? nullptr : &*record;
}

json& all_capabilities(json& document) { return json_entry_mut(json_entry_mut(document, "task"), "agent_capabilities"); }

const json* list_member(const json& record, const char* key) {
  const auto it = record.find(key);
  return it == record.end() ? nullptr : &*it;
}

// An allow list: present (an array) means enabled. The switch adds an empty list or removes the
// key; while enabled the list is the parse of the field's text, every frame.
void allow_list(bool en, json& record, const char* key, std::string_view switch_label, std::string_view row_label,
                const std::string& field_id) {
  const json* stored = list_member(record, key);
  bool enabled = stored != nullptr && stored->is_array();
  if (ui::checkbox(localized_text(en, switch_label), enabled, field_id + "_on")) {
    if (enabled) record[key] = json::array();
    else record.erase(key);
  }
  stored = list_member(record, key);
  ui::label(localized_text(en, row_label));
  ui::same_line();
  json parsed = list_text_field(field_id, stored != nullptr ? *stored : json(), enabled);
  if (enabled) record[key] = std::move(parsed);
}

}  // namespace

json editor_default_capabilities() {
  json deny = json::array();
  for (const std::string_view name : kEditorDeniedTools) deny.push_back(std::string(name));
  return json{{"tools_deny", std::move(deny)}};
}

void agent_capability_editor(bool en, json& document, std::string_view agent_id) {
  const std::string id(agent_id);
  ui::heading(localized_text(en, "agent-config-fields-capabilities"));
  ui::hint(localized_text(en, "agent-config-fields-capabilities-hint"));

  bool exists = capability_record(document, id) != nullptr;
  if (ui::checkbox(localized_text(en, "agent-config-fields-enable-capability"), exists, fmt::format("cap_on_{}", id))) {
    json& all = all_capabilities(document);
    if (exists) all[id] = id == "editor" ? editor_default_capabilities() : json::object();
    else all.erase(id);
  }
  if (capability_record(document, id) == nullptr) return;
  json& record = json_entry_mut(all_capabilities(document), id);

  allow_list(en, record, "tools_allow", "agent-config-fields-enable-tool-allow", "agent-config-fields-tool-allow",
             fmt::format("cap_tools_allow_{}", id));

  ui::label(localized_text(en, "agent-config-fields-tool-deny"));
  ui::same_line();
  const json* deny = list_member(record, "tools_deny");
  json denied = list_text_field(fmt::format("cap_tools_deny_{}", id), deny != nullptr ? *deny : json());
  if (denied.empty()) record.erase("tools_deny");
  else record["tools_deny"] = std::move(denied);

  const json* stored_tier = list_member(record, "max_tier");
  std::string tier = stored_tier != nullptr && stored_tier->is_string() ? stored_tier->get<std::string>() : std::string();
  draw_choice_row(en, choices::kCapabilityTier, tier, id);
  if (tier.empty()) record.erase("max_tier");
  else record["max_tier"] = tier;

  allow_list(en, record, "skills_allow", "agent-config-fields-enable-skill-allow", "agent-config-fields-skill-allow",
             fmt::format("cap_skills_allow_{}", id));

  if (id == "editor" && ui::button(localized_text(en, "agent-config-fields-restore-editor"), "cap_restore_editor"))
    record = editor_default_capabilities();
}

}  // namespace zelt::panel
