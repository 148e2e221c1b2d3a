// The plugin market settings: `settings.json` in the `plugins` folder of the data directory's `ai`
// folder, beside the trusted keys. Whether plugins must be signed guards what may run, so a file
// that exists but does not read fails closed (signatures required, no market address) rather than
// falling back to "not required"; it is copied aside by the state-file helper. Every call reads
// the environment and the file anew. Any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::mcp {

// Both keys may be missing ({} and [] read as the defaults); null or a value of another type is
// refused. Written pretty with both keys, `require_signed` first.
struct PluginSettings {
  bool require_signed = false;
  // The address of the market's index; empty: no market.
  std::string market_url;
  bool operator==(const PluginSettings&) const = default;
};

constexpr auto record_fields(record::of<PluginSettings>) {
  using R = PluginSettings;
  return record::describe<R>("PluginSettings", record::defaults, record::field("require_signed", &R::require_signed),
                             record::field("market_url", &R::market_url));
}

// `<data>/ai/plugins/settings.json`, resolved anew at every call.
std::filesystem::path plugin_settings_path();

// `<data>/ai/plugins/trusted_keys.json` (plugin_signature.hpp keeps it), and its display text for
// the server's settings replies.
std::filesystem::path trusted_keys_file();
std::string trusted_keys_path();

Result<PluginSettings> plugin_settings_from_json(std::string_view text);

// The stored settings: the defaults when the file is missing; signatures required and no market
// address when it exists but does not read (copied aside as `settings.json.corrupt.bak`, WARN).
PluginSettings plugin_settings();

// Writes `settings` whole (pretty, two blanks a level) through a temporary file, creating the
// folder when it is missing.
Result<void> save_plugin_settings(const PluginSettings& settings);

// The market address in use: ZELT_PLUGIN_MARKET_URL when it is set and not blank, trimmed; else
// the trimmed `market_url`. Empty: no market.
std::string plugin_market_url(const PluginSettings& settings);
// The same with the stored settings, read only when the variable does not decide.
std::string plugin_market_url();

// Whether packages must be signed: when ZELT_PLUGIN_REQUIRE_SIGNED is set, exactly when its
// trimmed, lower-cased value is "1", "on", "yes" or "true" (any other value, blank included,
// means not required); when it is not set, `require_signed`.
bool plugin_signing_required(const PluginSettings& settings);
// The same with the stored settings, read only when the variable is not set.
bool plugin_require_signed();

}  // namespace zelt::mcp
