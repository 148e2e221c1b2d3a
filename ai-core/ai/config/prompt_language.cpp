#include "ai/config/prompt_language.hpp"

#include <cstdlib>
#include <mutex>
#include <string>

#include "base/utf8.hpp"

namespace zelt::config {

std::optional<std::string> locale_from_environment(const std::function<const char*(const char*)>& lookup) {
  for (const char* name : {"LC_ALL", "LANG"}) {
    const char* value = lookup(name);
    if (value == nullptr || !base::is_valid_utf8(value)) continue;
    const auto trimmed = base::trim_unicode_space(value);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

PromptLanguage prompt_language_from_locale(std::optional<std::string_view> locale) {
  if (!locale || locale->size() < 2) return PromptLanguage::En;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower((*locale)[0]) == 'z' && lower((*locale)[1]) == 'h' ? PromptLanguage::Zh : PromptLanguage::En;
}

PromptLanguage prompt_language_from_environment(const std::function<const char*(const char*)>& lookup) {
  return prompt_language_from_locale(locale_from_environment(lookup));
}

PromptLanguage current_prompt_language() {
  static std::once_flag once;
  static PromptLanguage language = PromptLanguage::En;
  std::call_once(once, [] {
    language = prompt_language_from_environment([](const char* name) { return std::getenv(name); });
  });
  return language;
}

}  // namespace zelt::config
