#include "agent/panel/ui/panel_text.hpp"

#include "i18n/localisation.hpp"

namespace zelt::panel {

namespace {

// Under one of the two built-in locales the flag chooses; any other current locale is used as is.
i18n::LanguageTag text_locale(bool english) {
  i18n::LanguageTag locale = i18n::current_locale();
  if (i18n::is_builtin_locale(locale)) locale = english ? i18n::en_us_tag() : i18n::zh_cn_tag();
  return locale;
}

}  // namespace

std::string localized_text(bool english, std::string_view key) {
  return i18n::translate(text_locale(english), key).value_or(std::string(key));
}

std::string localized_text_args(bool english, std::string_view key, std::initializer_list<i18n::MessageArg> args) {
  return i18n::translate_key_with_args(text_locale(english), key, args);
}

std::string active_text(std::string_view key, std::initializer_list<i18n::MessageArg> args) {
  const i18n::LanguageTag locale = i18n::current_locale();
  if (args.size() == 0) return i18n::translate(locale, key).value_or(std::string(key));
  return i18n::translate_key_with_args(locale, key, args);
}

bool current_locale_is_english() { return !i18n::current_locale_tag().starts_with("zh"); }

}  // namespace zelt::panel
