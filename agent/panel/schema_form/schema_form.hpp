// Settings forms drawn from the configuration schema: a group of the schema becomes one row per
// key, its editor chosen by the type the schema declares (else by the key's name), its label in
// the user's language, its value read and written in place at the key's bound path of the
// configuration tree, every frame. Also the message-channel groups of the channels page. The forms
// never talk to the agent; saving the tree is the page's. GUI thread only, inside a frame; the
// schema functions may run on any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zelt::panel {

// The process-wide settings schema (built once).
const nlohmann::json& config_schema_root();

// The key's label in the current language.
std::string schema_field_label(std::string_view key);

// "x-binds"[key] when it is a text, else the key.
std::string schema_bound_path(const nlohmann::json& schema, std::string_view key);

// The value at a "."-separated path of the tree; null when the path leads nowhere (a step through
// a value that is not an object included).
nlohmann::json value_at_path(const nlohmann::json& tree, std::string_view path);
// Stores `value` at the path, making every step before the last an object.
void set_value_at_path(nlohmann::json& tree, std::string_view path, nlohmann::json value);

nlohmann::json config_value_at(const nlohmann::json& schema, const nlohmann::json& tree, std::string_view key);
void set_config_value_at(const nlohmann::json& schema, nlohmann::json& tree, std::string_view key,
                         nlohmann::json value);

enum class RowKind { Boolean, Integer, Text };
// The declared "type" when it is one text ("number"/"integer", "boolean", else text); otherwise by
// the name ("_enabled", "_headless", "_fallback_fetch" endings: boolean; "port", "timeout", "max_"
// inside: integer; else text).
RowKind schema_row_kind(const nlohmann::json& schema, std::string_view key);
bool schema_secret(const nlohmann::json& schema, std::string_view key);

// The inclusive range of an integer key: its own, or 0..65535.
struct IntRange {
  std::uint64_t lowest = 0, highest = 65535;
  bool own = false;
};
IntRange schema_int_range(std::string_view key);

// The string items of the group's "fields" (none for an unknown group).
std::vector<std::string> schema_group_fields(const nlohmann::json& schema, std::string_view group);

// The three editors, bound to the key's path.
void schema_bool_field(const nlohmann::json& schema, nlohmann::json& tree, std::string_view key, std::string_view label);
void schema_text_field(const nlohmann::json& schema, nlohmann::json& tree, std::string_view key, std::string_view label,
                       bool secret);
// Brings a value outside the key's own range to the nearer bound when drawn; a key without a range
// of its own keeps a stored value above 65535 until the user edits it.
void schema_int_field(const nlohmann::json& schema, nlohmann::json& tree, std::string_view key, std::string_view label);

void render_schema_form(const nlohmann::json& schema, nlohmann::json& tree, std::string_view key);
// The group's rows but the excluded keys; the no-fields label only when nothing is excluded.
void render_schema_group(const nlohmann::json& schema, nlohmann::json& tree, std::string_view group,
                         std::span<const std::string_view> excluded = {});
void render_schema_group(nlohmann::json& tree, std::string_view group, std::span<const std::string_view> excluded = {});
// Every well-formed channel group of the localized schema (title, switch, fields, separator), each
// under a widget-id scope of its own, then the groups "channels" and "channels_extra".
void render_channel_groups(const nlohmann::json& localized_schema, nlohmann::json& tree);
void render_channel_groups(nlohmann::json& tree);

}  // namespace zelt::panel
