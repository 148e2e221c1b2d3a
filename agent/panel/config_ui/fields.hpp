// The rows the configuration pages are made of, each bound to one member of a JSON object of the
// configuration document: it reads the member when drawn (a fixed default when the member is
// missing or of another kind) and writes it back in the same frame, every frame, so showing a page
// stores its defaults. Drawing never changes a stored count above the field's range by itself.
// Also the list-text field, the agent display name, the permission presets and the built-in skill
// card. GUI thread only, inside a frame.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zelt::panel {

// A check box labelled `label`; the member as a boolean. True when the user changed it.
bool json_bool_checkbox(nlohmann::json& object, std::string_view key, std::string_view label, bool fallback);
// A check box for the boolean at the end of `path`; nothing is drawn (or written) when a step before
// the last is missing or not an object.
void json_path_checkbox(nlohmann::json& object, std::initializer_list<std::string_view> path, std::string_view label);
// Label and a single-line field with the widget id `key` / "f_{key}".
void json_string_row(nlohmann::json& object, std::string_view key, std::string_view label, bool masked);
void json_text_field(nlohmann::json& object, std::string_view key, std::string_view label, bool masked);
// Label and a drag value from 0.0 to 1.0 (0.05 per pixel); written as a floating-point number.
void json_fraction_row(nlohmann::json& object, std::string_view key, std::string_view label, double fallback);
// Label and a drag value from 0 to 4294967295 (0.25 per pixel); a stored integer above that stays
// until the user edits the field.
void json_count_row(nlohmann::json& object, std::string_view key, std::string_view label, std::uint32_t fallback);
// Label and a single-line field bound to the caller's text.
void labeled_text_row(std::string& text, std::string_view id, std::string_view label, bool masked);
// A label, then a multi-line field of `rows` rows with the widget id "multi" + key.
void json_multiline_field(nlohmann::json& object, std::string_view key, std::string_view label, int rows);

// A number typed into a text field: an optional "+" and decimal digits whose value is at most
// `highest`; nothing for any other text (empty, a sign "-", other characters, too large).
std::optional<std::uint64_t> parse_unsigned_text(std::string_view text, std::uint64_t highest);

// The string items of an array joined with ", "; empty for anything else.
std::string name_list_to_text(const nlohmann::json& list);
// The text split at ",", each piece trimmed, empty pieces dropped.
nlohmann::json parse_name_list(std::string_view text);

// A field editing a list of names as text. While the field is being edited it keeps the typed text
// (so a trailing comma or blank survives); the list it gives every frame is the parse of the text
// shown. `enabled` false draws it greyed and not editable.
nlohmann::json list_text_field(std::string_view id, const nlohmann::json& stored, bool enabled = true);

// The name to show for an agent id: a custom agent's name, a built-in's localized name, else the id.
std::string agent_display_name(bool english, const nlohmann::json& document, std::string_view agent_id);

// The five permission categories set for "full" (writes allowed) or any other mode (read only).
nlohmann::json apply_permission_preset(nlohmann::json document, std::string_view mode);

struct SkillToggle {
  std::string id;
  bool enabled = false;
  bool builtin = true;
  bool operator==(const SkillToggle&) const = default;
};
// A framed check box named after the skill; a change this frame queues one toggle.
void skill_toggle_card(std::string_view id, bool enabled, std::string_view name, std::vector<SkillToggle>& queue,
                       std::string_view description);

}  // namespace zelt::panel
