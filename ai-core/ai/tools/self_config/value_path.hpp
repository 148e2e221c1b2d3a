// Reading and writing one value of the AI configuration by a dotted path over its JSON form
// (`memory.keep_recent_turns`). A write edits the JSON form and keeps the result only when the
// whole record reads back from it, so the configuration reader decides what fits a field; a value
// sent as text is also tried as the JSON value the text spells. Pure functions of the record they
// are given; loading and saving are the caller's. Any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"

namespace zelt::tools {

// The value at `segments` inside `root`, or null: an object is entered by key (byte for byte), an
// array by a decimal index with an optional "+"; anything else ends the walk.
const nlohmann::json* lookup_value_path(const nlohmann::json& root, const std::vector<std::string>& segments);

// The path trimmed of Unicode white space and split at every "." (empty segments kept).
std::vector<std::string> value_path_segments(std::string_view path);

// The value at the path in the configuration's JSON form; null when the path does not exist or
// the form cannot be made. Never fails.
nlohmann::json self_config_get_value(const config::AiConfig& config, std::string_view path);

// Whether the allowlist is checked: on for everything the agent does through its tools; off only
// for the evaluation replay of candidate edits.
enum class AllowlistCheck { On, Off };

// The value before a write and the value the configuration holds after reading back.
struct ValueChange {
  nlohmann::json old_value;
  nlohmann::json new_value;
};

// Writes `value` at the path. On success `config` is replaced by the record read back from the
// edited form; on any error (the texts are the agent's own answers) it is left unchanged.
std::expected<ValueChange, std::string> self_config_set_value(config::AiConfig& config, std::string_view path,
                                                              const nlohmann::json& value, AllowlistCheck check);

// The compact JSON text of the value, cut to 120 characters followed by "…".
std::string value_preview(const nlohmann::json& value);

// True when the trimmed path is one of the allowlisted keys and none of its segments (ASCII
// lower-cased) is a credential, endpoint, command, hook or permission word.
bool is_self_config_path_allowed(std::string_view path);

// The allowlisted keys joined by ", ", as refusals list them.
std::string self_config_allowlist_text();

// On a copy of `config`: the value at the path, the write with the allowlist on, the value read
// again. `config` is not changed.
std::expected<ValueChange, std::string> preview_config_set(const config::AiConfig& config, std::string_view path,
                                                           const nlohmann::json& value);

// Compact JSON text, invalid UTF-8 replaced; a number that is exactly a 32-bit value (a widened
// setting) in its shortest 32-bit form ("0.35", not "0.3499999940395355").
std::string compact_json_text(const nlohmann::json& value);

}  // namespace zelt::tools
