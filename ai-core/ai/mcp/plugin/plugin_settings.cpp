#include "ai/mcp/plugin/plugin_settings.hpp"

#include <cstdlib>

#include "base/atomic_write.hpp"
#include "base/paths.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::mcp {

std::filesystem::path plugin_settings_path() { return base::data_path("ai/plugins/settings.json"); }

Result<PluginSettings> plugin_settings_from_json(std::string_view text) {
  return record::from_text<PluginSettings>(text);
}

Result<void> save_plugin_settings(const PluginSettings& settings) {
  // atomic_write_str creates the missing folders.
  return base::atomic_write_str(plugin_settings_path(), record::to_text_pretty(settings));
}

std::string plugin_market_url(const PluginSettings& settings) {
  if (const char* env = std::getenv("ZELT_PLUGIN_MARKET_URL"); env && !base::is_unicode_blank(env))
    return std::string(base::trim_unicode_space(env));
  return std::string(base::trim_unicode_space(settings.market_url));
}

bool plugin_signing_required(const PluginSettings& settings) {
  const char* env = std::getenv("ZELT_PLUGIN_REQUIRE_SIGNED");
  if (!env) return settings.require_signed;
  const std::string word = base::ascii_lower(base::trim_unicode_space(env));
  return word == "1" || word == "on" || word == "yes" || word == "true";
}

}  // namespace zelt::mcp
