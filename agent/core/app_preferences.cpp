#include "agent/core/app_preferences.hpp"

#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/paths.hpp"
#include "i18n/localisation.hpp"

namespace zelt::core {

namespace {

std::filesystem::path app_json_path() { return base::data_path("app.json"); }

std::string_view locale_word(Locale locale) { return locale == Locale::ZhCn ? "zh-cn" : "en-us"; }

std::string failure_reply(std::string error) {
  nlohmann::ordered_json reply;
  reply["ok"] = false;
  reply["error"] = std::move(error);
  return reply.dump();
}

}  // namespace

AppPreferences load_app_preferences() {
  const auto bytes = base::read_file_bytes(app_json_path());
  if (!bytes || !*bytes) return {};
  auto preferences = record::from_text<AppPreferences>(**bytes);
  return preferences ? *std::move(preferences) : AppPreferences{};
}

Result<void> save_app_preferences(const AppPreferences& preferences) {
  (void)base::ensure_data_dir();
  return base::atomic_write(app_json_path(), record::to_text_pretty(preferences));
}

std::string preferences_json() {
  const AppPreferences preferences = load_app_preferences();
  nlohmann::ordered_json reply;
  reply["ok"] = true;
  reply["locale"] = locale_word(preferences.locale);
  reply["auto_start"] = preferences.auto_start;
  return reply.dump();
}

std::string apply_preferences_json(std::string_view body) {
  auto parsed = record::parse_json(body);
  if (!parsed) return failure_reply("JSON: " + parsed.error().message);

  AppPreferences preferences = load_app_preferences();
  bool locale_changed = false;
  if (parsed->is_object()) {
    if (const auto it = parsed->find("locale"); it != parsed->end()) {
      auto locale = record::from_json<Locale>(*it);
      if (!locale) return failure_reply("invalid locale: " + locale.error().message);
      locale_changed = *locale != preferences.locale;
      preferences.locale = *locale;
    }
    if (const auto it = parsed->find("auto_start"); it != parsed->end() && it->is_boolean())
      preferences.auto_start = it->get<bool>();
  }
  (void)save_app_preferences(preferences);

  if (locale_changed) store_prompt_language(preferences.locale);
  return preferences_json();
}

void store_prompt_language(Locale locale) {
  const config::PromptLanguage language = locale == Locale::ZhCn ? config::PromptLanguage::Zh : config::PromptLanguage::En;
  (void)config_store::update_ai_config([language](config::AiConfig& config) -> Result<void> {
    config.prompt_language = language;
    return {};
  });
}

std::string cli_message_text(bool english, std::string_view message_id) {
  i18n::LanguageTag locale = i18n::current_locale();
  if (i18n::is_builtin_locale(locale)) locale = english ? i18n::en_us_tag() : i18n::zh_cn_tag();
  return i18n::translate(locale, message_id).value_or(std::string(message_id));
}

}  // namespace zelt::core
