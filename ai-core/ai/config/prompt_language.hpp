// The language of the built-in prompts, held under the top-level configuration key
// `prompt_language`, and the language of the process locale that the configuration default takes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/record/record.hpp"

namespace zelt::config {

enum class PromptLanguage { Zh, En };

// A one-member object whose value is not null is refused with the expectation "unit variant" on
// the value road (and "unit" on the text road, where the enumeration reader says so itself).
constexpr auto record_words(record::of<PromptLanguage>) {
  return record::words<PromptLanguage>("PromptLanguage", "zh", "en").unit_expected("unit variant");
}

// The language of the process locale: prompt_language_from_locale() of the first of `LC_ALL`
// and `LANG` that is set, valid UTF-8 and not blank (trimmed), read once per process on the first
// call; later changes of the environment have no effect. The default of the configuration's
// `prompt_language`. Any thread.
PromptLanguage current_prompt_language();

// The process locale as `lookup` (a getenv) gives it: the trimmed value of the first of `LC_ALL`
// and `LANG` that is set, valid UTF-8 and not blank; none else. Pure apart from `lookup`.
std::optional<std::string> locale_from_environment(const std::function<const char*(const char*)>& lookup);

// `Zh` when the locale, its ASCII letters lower-cased, begins with "zh"; `En` for every other
// locale and for none. Pure.
PromptLanguage prompt_language_from_locale(std::optional<std::string_view> locale);

// The language of the locale that `lookup` gives (locale_from_environment, then
// prompt_language_from_locale): what current_prompt_language() computes once from the process
// environment. Pure apart from `lookup`.
PromptLanguage prompt_language_from_environment(const std::function<const char*(const char*)>& lookup);

}  // namespace zelt::config
