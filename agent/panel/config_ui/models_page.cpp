#include "agent/panel/config_ui/models_page.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/panel/app/page_host.hpp"
#include "agent/panel/config_ui/choice_lists.hpp"
#include "agent/panel/config_ui/fields.hpp"
#include "agent/panel/config_ui/json_cfg.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/widgets.hpp"

namespace zelt::panel {

using nlohmann::json;

namespace {

std::string text_or_empty(const json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A non-negative integer member as its low 32 bits; 0 for anything else.
std::uint32_t priority_of(const json& profile) {
  const auto it = profile.find("priority");
  if (it == profile.end() || !it->is_number_integer()) return 0;
  if (it->is_number_unsigned()) return static_cast<std::uint32_t>(it->get<std::uint64_t>());
  const std::int64_t value = it->get<std::int64_t>();
  return value < 0 ? 0 : static_cast<std::uint32_t>(value);
}

void profile_editor(bool en, json& profile) {
  json_text_field(profile, "name", localized_text(en, "agent-config-field-name"), false);
  json_text_field(profile, "model", localized_text(en, "agent-config-field-model"), false);
  json_text_field(profile, "base_url", "Base URL", false);
  json_text_field(profile, "api_key", "API Key", true);
  json_bool_checkbox(profile, "gemini_mode", localized_text(en, "agent-config-gemini-native"), false);
  json_bool_checkbox(profile, "enabled", localized_text(en, "agent-config-enable-profile"), true);
  ui::label(localized_text(en, "agent-config-field-priority"));
  ui::same_line();
  std::uint32_t priority = priority_of(profile);
  ui::drag_u32("api_priority", priority, 0.25f, 0, 4294967295u);
  profile["priority"] = priority;
}

void model_actions_row(ConfigPageContext& c) {
  const bool en = c.is_english;
  config_save_buttons(en, c.config_doc, c.config_status, c.client);
  ui::same_line();
  if (ui::button(localized_text(en, "agent-config-test-connection"), "test_connection")) {
    auto tested = api_test_connection(c.client);
    c.test_result = tested ? "✓ " + *tested : "✗ " + tested.error().message;
  }
  if (!c.config_status.empty()) ui::label(c.config_status);
  if (!c.test_result.empty()) ui::label(c.test_result);
}

}  // namespace

void draw_models_page(ConfigPageContext& c) {
  const bool en = c.is_english;
  json& doc = c.config_doc;
  if (!doc.is_object()) doc = json::object();

  ui::heading(localized_text(en, "agent-config-model-title"));

  json_bool_checkbox(doc, "enabled", localized_text(en, "agent-config-enable-ai"), false);
  choice_member_row(en, choices::kApiSwitchMode, doc, "api_switch_mode");

  const std::string active_id = text_or_empty(doc, "active_api_id");
  json& profiles = json_array_entry_mut(doc, "api_profiles");
  if (c.selected_api_profile >= profiles.size()) c.selected_api_profile = 0;

  ui::separator();
  std::optional<std::string> set_current;
  std::optional<std::size_t> remove;
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    const json& profile = profiles[i];
    const bool named = profile.is_object() && profile.contains("name") && profile["name"].is_string();
    const std::string shown = named ? text_or_empty(profile, "name") : text_or_empty(profile, "id");
    if (ui::selectable(shown, c.selected_api_profile == i, fmt::format("profile_{}", i))) c.selected_api_profile = i;
    ui::same_line();
    const std::string id = text_or_empty(profile, "id");
    if (id == active_id) {
      ui::colored_label(ui::kBrandRed, localized_text(en, "agent-config-current-profile"));
    } else if (ui::small_button(localized_text(en, "agent-config-set-current"), fmt::format("set_current_{}", i))) {
      set_current = id;
    }
    if (profiles.size() >= 2) {
      ui::same_line();
      if (ui::small_button(localized_text(en, "agent-config-delete"), fmt::format("delete_{}", i))) remove = i;
    }
  }
  if (set_current) doc["active_api_id"] = *set_current;
  if (remove) {
    profiles.erase(profiles.begin() + static_cast<std::ptrdiff_t>(*remove));
    if (c.selected_api_profile >= profiles.size()) c.selected_api_profile = profiles.empty() ? 0 : profiles.size() - 1;
  }

  if (ui::button(localized_text(en, "agent-config-add-api-profile"), "add_api_profile")) {
    const std::size_t n = profiles.size() + 1;
    profiles.push_back(json{{"id", fmt::format("api_{}", n)},
                            {"name", fmt::format("API {}", n)},
                            {"base_url", ""},
                            {"api_key", ""},
                            {"model", ""},
                            {"enabled", true},
                            {"priority", n - 1},
                            {"gemini_mode", false},
                            {"limit_enabled", false},
                            {"budget_exceeded", false}});
    c.selected_api_profile = n - 1;
  }
  ui::separator();

  if (c.selected_api_profile < profiles.size()) {
    json& profile = profiles[c.selected_api_profile];
    // A profile that is not an object is edited as an empty one.
    if (!profile.is_object()) profile = json::object();
    profile_editor(en, profile);
  }
  ui::vertical_space(8);
  model_actions_row(c);
}

}  // namespace zelt::panel
