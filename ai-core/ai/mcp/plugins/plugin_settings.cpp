#include "ai/mcp/plugins/plugin_settings.hpp"

#include <cstdlib>

#include "base/atomic_write.hpp"
#include "base/paths.hpp"
#include "base/record/state_file.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::mcp {

namespace {

constexpr const char* kMarketUrlVariable = "ZELT_PLUGIN_MARKET_URL";
constexpr const char* kRequireSignedVariable = "ZELT_PLUGIN_REQUIRE_SIGNED";

// The variable's value when it is set and valid UTF-8 (a value that is not counts as unset).
const char* variable(const char* name) {
  const char* value = std::getenv(name);
  return value && base::is_valid_utf8(value) ? value : nullptr;
}

}  // namespace

std::filesystem::path plugin_settings_path() { return base::data_path("ai/plugins/settings.json"); }

std::filesystem::path trusted_keys_file() { return base::data_path("ai/plugins/trusted_keys.json"); }

std::string trusted_keys_path() { return trusted_keys_file().string(); }

Result<PluginSettings> plugin_settings_from_json(std::string_view text) {
  return record::from_text<PluginSettings>(text);
}

PluginSettings plugin_settings() {
  auto read = record::read_state_text<PluginSettings>(plugin_settings_path(), plugin_settings_from_json);
  if (read.load == record::StateLoad::Unreadable) return PluginSettings{.require_signed = true, .market_url = {}};
  return std::move(read.value);
}

Result<void> save_plugin_settings(const PluginSettings& settings) {
  // atomic_write_str creates the missing folders.
  return base::atomic_write_str(plugin_settings_path(), record::to_text_pretty(settings));
}

std::string plugin_market_url(const PluginSettings& settings) {
  if (const char* env = variable(kMarketUrlVariable); env && !base::is_unicode_blank(env))
    return std::string(base::trim_unicode_space(env));
  return std::string(base::trim_unicode_space(settings.market_url));
}

std::string plugin_market_url() {
  if (const char* env = variable(kMarketUrlVariable); env && !base::is_unicode_blank(env))
    return plugin_market_url(PluginSettings{});
  return plugin_market_url(plugin_settings());
}

bool plugin_signing_required(const PluginSettings& settings) {
  const char* env = variable(kRequireSignedVariable);
  if (!env) return settings.require_signed;
  const std::string word = base::ascii_lower(base::trim_unicode_space(env));
  return word == "1" || word == "on" || word == "yes" || word == "true";
}

bool plugin_require_signed() {
  if (variable(kRequireSignedVariable)) return plugin_signing_required(PluginSettings{});
  return plugin_signing_required(plugin_settings());
}

}  // namespace zelt::mcp
