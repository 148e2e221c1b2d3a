#include "agent/panel/schema_form/schema_form.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/text_input.hpp"
#include "agent/panel/ui/widgets.hpp"
#include "ai/config_schema/schema_localisation.hpp"
#include "ai/config_schema/settings_schema.hpp"
#include "i18n/localisation.hpp"

namespace zelt::panel {

using nlohmann::json;

namespace {

struct OwnRange {
  std::string_view key;
  std::uint64_t lowest, highest;
};
constexpr std::array<OwnRange, 13> kOwnRanges = {{
    {"remote_port", 1, 65535},
    {"wechat_agent_id", 0, 4294967295u},
    {"memory_search_top_k", 1, 20},
    {"task_max_tool_rounds", 3, 24},
    {"browser_timeout_secs", 1, 600},
    {"gateway_max_messages", 1, 1024},
    {"web_search_max_results", 1, 15},
    {"gateway_max_body_bytes", 65536, 33554432},
    {"gateway_max_content_chars", 1000, 2000000},
    {"gateway_rate_limit_per_min", 0, 10000},
    {"task_max_tool_calls_per_turn", 6, 48},
    {"memory_retrieval_budget_chars", 2000, 20000},
    {"gateway_models_cache_ttl_secs", 5, 3600},
}};

std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> names;
  std::size_t from = 0;
  for (;;) {
    const std::size_t dot = path.find('.', from);
    names.push_back(path.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
    if (dot == std::string_view::npos) return names;
    from = dot + 1;
  }
}

const json* find_member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

const json& config_schema_root() { return config_schema::admin_config_schema_json(); }

std::string schema_field_label(std::string_view key) {
  return config_schema::schema_label_for_locale(key, i18n::current_locale());
}

std::string schema_bound_path(const json& schema, std::string_view key) {
  if (const json* binds = find_member(schema, "x-binds"))
    if (const json* path = find_member(*binds, key); path != nullptr && path->is_string()) return path->get<std::string>();
  return std::string(key);
}

json value_at_path(const json& tree, std::string_view path) {
  const json* at = &tree;
  for (const std::string_view name : split_path(path)) {
    at = find_member(*at, name);
    if (at == nullptr) return nullptr;
  }
  return *at;
}

void set_value_at_path(json& tree, std::string_view path, json value) {
  const auto names = split_path(path);
  json* at = &tree;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    if (!at->is_object()) *at = json::object();
    json& next = (*at)[std::string(names[i])];
    if (!next.is_object()) next = json::object();
    at = &next;
  }
  if (!at->is_object()) *at = json::object();
  (*at)[std::string(names.back())] = std::move(value);
}

json config_value_at(const json& schema, const json& tree, std::string_view key) {
  return value_at_path(tree, schema_bound_path(schema, key));
}

void set_config_value_at(const json& schema, json& tree, std::string_view key, json value) {
  set_value_at_path(tree, schema_bound_path(schema, key), std::move(value));
}

RowKind schema_row_kind(const json& schema, std::string_view key) {
  if (const json* properties = find_member(schema, "properties"))
    if (const json* property = find_member(*properties, key))
      if (const json* type = find_member(*property, "type"); type != nullptr && type->is_string()) {
        const std::string& t = type->get_ref<const std::string&>();
        if (t == "number" || t == "integer") return RowKind::Integer;
        if (t == "boolean") return RowKind::Boolean;
        return RowKind::Text;
      }
  if (key.ends_with("_enabled") || key.ends_with("_headless") || key.ends_with("_fallback_fetch"))
    return RowKind::Boolean;
  for (const std::string_view part : {"port", "timeout", "max_"})
    if (key.find(part) != std::string_view::npos) return RowKind::Integer;
  return RowKind::Text;
}

bool schema_secret(const json& schema, std::string_view key) {
  const json* secrets = find_member(schema, "x-secrets");
  if (secrets == nullptr || !secrets->is_array()) return false;
  return std::any_of(secrets->begin(), secrets->end(), [&](const json& s) { return s.is_string() && s == key; });
}

IntRange schema_int_range(std::string_view key) {
  for (const OwnRange& r : kOwnRanges)
    if (r.key == key) return {r.lowest, r.highest, true};
  return {};
}

std::vector<std::string> schema_group_fields(const json& schema, std::string_view group) {
  std::vector<std::string> keys;
  const json* groups = find_member(schema, "x-groups");
  if (groups == nullptr || !groups->is_array()) return keys;
  for (const json& g : *groups) {
    const json* id = find_member(g, "id");
    if (id == nullptr || !id->is_string() || *id != group) continue;
    if (const json* fields = find_member(g, "fields"); fields != nullptr && fields->is_array())
      for (const json& f : *fields)
        if (f.is_string()) keys.push_back(f.get<std::string>());
    break;
  }
  return keys;
}

void schema_bool_field(const json& schema, json& tree, std::string_view key, std::string_view label) {
  const json value = config_value_at(schema, tree, key);
  bool ticked = value.is_boolean() && value.get<bool>();
  ui::checkbox(label, ticked, key);
  set_config_value_at(schema, tree, key, ticked);
}

void schema_text_field(const json& schema, json& tree, std::string_view key, std::string_view label, bool secret) {
  const json value = config_value_at(schema, tree, key);
  std::string text = value.is_string() ? value.get<std::string>() : std::string();
  ui::labeled_text_field(key, label, text, secret);
  set_config_value_at(schema, tree, key, text);
}

void schema_int_field(const json& schema, json& tree, std::string_view key, std::string_view label) {
  const json stored = config_value_at(schema, tree, key);
  std::uint64_t value = 0;
  if (stored.is_number_unsigned()) value = stored.get<std::uint64_t>();
  else if (stored.is_number_integer() && stored.get<std::int64_t>() >= 0) value = static_cast<std::uint64_t>(stored.get<std::int64_t>());
  if (value == 0 && key == "browser_timeout_secs") value = 30;
  if (value == 0 && key == "remote_port") value = 9876;
  const IntRange range = schema_int_range(key);
  // A key without a range of its own (a byte limit, say) keeps a larger stored value: drawing
  // never changes a stored value by itself; the user's edit does.
  const bool kept_beyond = !range.own && value > range.highest;
  const std::uint64_t shown = std::clamp(value, range.lowest, range.highest);
  std::uint32_t field = static_cast<std::uint32_t>(shown);
  ui::label(label);
  ui::same_line();
  const bool edited = ui::drag_u32(key, field, 0.25f, static_cast<std::uint32_t>(range.lowest),
                                   static_cast<std::uint32_t>(range.highest));
  if (kept_beyond && !edited) return;
  set_config_value_at(schema, tree, key, static_cast<std::uint64_t>(field));
}

void render_schema_form(const json& schema, json& tree, std::string_view key) {
  const std::string label = schema_field_label(key);
  switch (schema_row_kind(schema, key)) {
    case RowKind::Boolean: schema_bool_field(schema, tree, key, label); break;
    case RowKind::Integer: schema_int_field(schema, tree, key, label); break;
    case RowKind::Text: schema_text_field(schema, tree, key, label, schema_secret(schema, key)); break;
  }
}

void render_schema_group(const json& schema, json& tree, std::string_view group,
                         std::span<const std::string_view> excluded) {
  std::vector<std::string> keys = schema_group_fields(schema, group);
  std::erase_if(keys, [&](const std::string& k) { return std::find(excluded.begin(), excluded.end(), k) != excluded.end(); });
  for (const std::string& key : keys) render_schema_form(schema, tree, key);
  if (keys.empty() && excluded.empty())
    ui::label(localized_text_args(current_locale_is_english(), "zelt-agent-panel-schema-no-fields",
                                  {{"group", group}}));
}

void render_schema_group(json& tree, std::string_view group, std::span<const std::string_view> excluded) {
  render_schema_group(config_schema_root(), tree, group, excluded);
}

void render_channel_groups(const json& localized, json& tree) {
  struct ChannelGroup {
    std::string id, title, enable;
    std::vector<std::string> fields;
  };
  std::vector<ChannelGroup> groups;
  if (const json* list = find_member(localized, "x-channel-groups"); list != nullptr && list->is_array()) {
    for (const json& g : *list) {
      const json* id = find_member(g, "id");
      const json* title = find_member(g, "title");
      const json* enable = find_member(g, "enable");
      const json* fields = find_member(g, "fields");
      if (id == nullptr || !id->is_string() || title == nullptr || !title->is_string() || enable == nullptr ||
          !enable->is_string() || fields == nullptr || !fields->is_array())
        continue;
      ChannelGroup group{id->get<std::string>(), title->get<std::string>(), enable->get<std::string>(), {}};
      for (const json& f : *fields)
        if (f.is_string()) group.fields.push_back(f.get<std::string>());
      groups.push_back(std::move(group));
    }
  }
  for (const ChannelGroup& group : groups) {
    ui::push_id_scope(fmt::format("{}channel", group.id));
    ui::vertical_space(6);
    ui::heading(group.title);
    render_schema_form(localized, tree, group.enable);
    for (const std::string& key : group.fields) render_schema_form(localized, tree, key);
    ui::separator();
    ui::pop_id_scope();
  }
  render_schema_group(localized, tree, "channels");
  render_schema_group(localized, tree, "channels_extra");
}

void render_channel_groups(json& tree) {
  render_channel_groups(config_schema::localized_config_schema(i18n::current_locale()), tree);
}

}  // namespace zelt::panel
