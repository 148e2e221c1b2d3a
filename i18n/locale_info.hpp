// One usable locale of the locales folder, as the language choice shows it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "i18n/language_tag.hpp"

namespace zelt::i18n {

enum class LocaleStatus {
  Complete,  // completeness at least 0.999
  Partial,   // above 0, below 0.999
  Missing,   // 0
};

LocaleStatus status_for_completeness(float completeness);

struct LocaleInfo {
  LanguageTag tag;
  std::string native_name;   // the locale's name in its own language
  std::string english_name;
  std::filesystem::path folder;
  std::int32_t version = 1;
  float completeness = 0;    // share of the agent and IDE ids the locale itself translates, 0 to 1
  LocaleStatus status = LocaleStatus::Missing;
};

}  // namespace zelt::i18n
