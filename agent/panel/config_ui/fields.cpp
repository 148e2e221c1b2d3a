#include "agent/panel/config_ui/fields.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/panel/config_ui/json_cfg.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/text_input.hpp"
#include "agent/panel/ui/widgets.hpp"
#include "base/utf8.hpp"

namespace zelt::panel {

using nlohmann::json;

namespace {

void text_row(json& object, std::string_view key, std::string_view label, bool masked, const std::string& id) {
  std::string text = json_text_or(object, key);
  ui::labeled_text_field(id, label, text, masked);
  json_set_string(object, key, text);
}

}  // namespace

bool json_bool_checkbox(json& object, std::string_view key, std::string_view label, bool fallback) {
  const json* m = reply_member(object, key);
  bool value = m != nullptr && m->is_boolean() ? m->get<bool>() : fallback;
  const bool changed = ui::checkbox(label, value, key);
  if (!object.is_object()) object = json::object();
  object[std::string(key)] = value;
  return changed;
}

void json_path_checkbox(json& object, std::initializer_list<std::string_view> path, std::string_view label) {
  if (path.size() == 0) return;
  json* parent = &object;
  for (auto it = path.begin(); it + 1 != path.end(); ++it) {
    if (!parent->is_object()) return;
    const auto found = parent->find(std::string(*it));
    if (found == parent->end()) return;
    parent = &*found;
  }
  if (!parent->is_object()) *parent = json::object();
  const std::string last(*(path.end() - 1));
  const auto found = parent->find(last);
  bool value = found != parent->end() && found->is_boolean() && found->get<bool>();
  ui::checkbox(label, value, last);
  (*parent)[last] = value;
}

void json_string_row(json& object, std::string_view key, std::string_view label, bool masked) {
  text_row(object, key, label, masked, std::string(key));
}

void json_text_field(json& object, std::string_view key, std::string_view label, bool masked) {
  text_row(object, key, label, masked, fmt::format("f_{}", key));
}

void json_fraction_row(json& object, std::string_view key, std::string_view label, double fallback) {
  const json* m = reply_member(object, key);
  double value = m != nullptr && m->is_number() ? m->get<double>() : fallback;
  value = std::clamp(value, 0.0, 1.0);
  ui::label(label);
  ui::same_line();
  ui::drag_double(key, value, 0.05f, 0.0, 1.0);
  if (!object.is_object()) object = json::object();
  object[std::string(key)] = value;
}

void json_count_row(json& object, std::string_view key, std::string_view label, std::uint32_t fallback) {
  const json* m = reply_member(object, key);
  constexpr std::uint64_t kMax = 4294967295u;
  // A stored count beyond the field's range is shown at the bound and kept until the user edits it.
  const bool beyond = m != nullptr && m->is_number_unsigned() && m->get<std::uint64_t>() > kMax;
  std::uint32_t value = fallback;
  if (beyond) value = static_cast<std::uint32_t>(kMax);
  else if (m != nullptr && m->is_number_integer() && m->get<std::int64_t>() >= 0)
    value = static_cast<std::uint32_t>(m->get<std::int64_t>());
  ui::label(label);
  ui::same_line();
  const bool edited = ui::drag_u32(key, value, 0.25f, 0, static_cast<std::uint32_t>(kMax));
  if (beyond && !edited) return;
  if (!object.is_object()) object = json::object();
  object[std::string(key)] = value;
}

void labeled_text_row(std::string& text, std::string_view id, std::string_view label, bool masked) {
  ui::labeled_text_field(id, label, text, masked);
}

void json_multiline_field(json& object, std::string_view key, std::string_view label, int rows) {
  ui::label(label);
  std::string text = json_text_or(object, key);
  ui::multiline_text_field(fmt::format("multi{}", key), text, rows);
  json_set_string(object, key, text);
}

std::optional<std::uint64_t> parse_unsigned_text(std::string_view text, std::uint64_t highest) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char ch : text)
    if (ch < '0' || ch > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value > highest) return std::nullopt;
  return value;
}

std::string name_list_to_text(const json& list) {
  std::string out;
  if (!list.is_array()) return out;
  for (const json& item : list) {
    if (!item.is_string()) continue;
    if (!out.empty()) out += ", ";
    out += item.get<std::string>();
  }
  return out;
}

json parse_name_list(std::string_view text) {
  json out = json::array();
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = text.find(',', from);
    const std::string_view piece =
        base::trim_unicode_space(text.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
    if (!piece.empty()) out.push_back(std::string(piece));
    if (comma == std::string_view::npos) return out;
    from = comma + 1;
  }
}

json list_text_field(std::string_view id, const json& stored, bool enabled) {
  // The typed text of the field being edited, by field; dropped once the field is left.
  static std::unordered_map<ui::FieldId, std::string> typed;
  const ui::FieldId field = ui::field_id(id);
  const auto kept = typed.find(field);
  std::string text = kept != typed.end() ? kept->second : name_list_to_text(stored);
  ui::begin_disabled(!enabled);
  ui::labeled_text_field(id, {}, text, false);
  ui::end_disabled();
  if (ui::field_active(field)) typed[field] = text;
  else typed.erase(field);
  return parse_name_list(text);
}

std::string agent_display_name(bool english, const json& document, std::string_view agent_id) {
  if (const json* custom = reply_member(document, "custom_agents"); custom != nullptr && custom->is_array()) {
    for (const json& agent : *custom) {
      const json* id = reply_member(agent, "id");
      const json* name = reply_member(agent, "name");
      if (id != nullptr && id->is_string() && *id == agent_id && name != nullptr && name->is_string())
        return name->get<std::string>();
    }
  }
  for (const char* builtin : {"assistant", "developer", "editor", "ops"})
    if (agent_id == builtin) return localized_text(english, fmt::format("agent-config-agents-builtin-{}", builtin));
  return std::string(agent_id);
}

json apply_permission_preset(json document, std::string_view mode) {
  const bool w = mode == "full";
  json& permissions = json_entry_mut(document, "permissions");
  permissions["file"] = json{{"read", true}, {"write", w}};
  permissions["project"] = json{{"read", true}, {"write", w}};
  permissions["system"] = json{{"shell", w}};
  permissions["app"] = json{{"control", w}};
  permissions["network"] = json{{"web_search", w}};
  return document;
}

void skill_toggle_card(std::string_view id, bool enabled, std::string_view name, std::vector<SkillToggle>& queue,
                       std::string_view description) {
  ui::begin_framed_group(id);
  bool value = enabled;
  if (ui::checkbox(name, value, fmt::format("skill_{}", id))) queue.push_back({std::string(id), value, true});
  if (!description.empty()) ui::hint(description);
  ui::end_framed_group();
}

}  // namespace zelt::panel
