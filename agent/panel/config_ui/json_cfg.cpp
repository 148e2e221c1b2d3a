#include "agent/panel/config_ui/json_cfg.hpp"

#include <cassert>
#include <string>

#include <nlohmann/json.hpp>

namespace zelt::panel {

using nlohmann::json;

namespace {

json& member_of_kind(json& value, std::string_view key, bool (json::*is_kind)() const noexcept, json empty) {
  if (!value.is_object()) value = json::object();
  json& member = value[std::string(key)];
  if (!(member.*is_kind)()) member = std::move(empty);
  return member;
}

}  // namespace

std::string json_text_or(const json& value, std::string_view key, std::string_view fallback) {
  const json* m = reply_member(value, key);
  return m != nullptr && m->is_string() ? m->get<std::string>() : std::string(fallback);
}

json& json_entry_mut(json& value, std::string_view key) {
  return member_of_kind(value, key, &json::is_object, json::object());
}

json& json_array_entry_mut(json& value, std::string_view key) {
  return member_of_kind(value, key, &json::is_array, json::array());
}

void json_set_string(json& object, std::string_view key, std::string_view text) {
  if (object.is_null()) object = json::object();
  assert(object.is_object());
  object[std::string(key)] = std::string(text);
}

json& agent_init_entry_mut(json& document, std::string_view agent_id) {
  json& agents = json_entry_mut(json_entry_mut(document, "agent_init"), "agents");
  json& entry = agents[std::string(agent_id)];
  if (!entry.is_object())
    entry = json{{"custom_instructions", ""}, {"customized", false}, {"display_name", ""}, {"operating_rules", ""},
                 {"role_description", ""},    {"soul", ""},          {"tone", "Balanced"},  {"user_context", ""}};
  return entry;
}

}  // namespace zelt::panel
