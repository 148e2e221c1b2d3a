// Where the locales folder is: the first existing folder among the override variable
// PELORA_I18N_DIR, the folders beside the running program and the user's application-data folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zelt::i18n {

inline constexpr const char* kLocalesDirVariable = "PELORA_I18N_DIR";

// What the search starts from; any part may be unknown.
struct LocalesDirSources {
  std::optional<std::string> override_dir;          // PELORA_I18N_DIR, when set
  std::optional<std::filesystem::path> program_dir;  // folder of the running executable
  std::optional<std::filesystem::path> roaming_app_data;
  std::optional<std::filesystem::path> local_app_data;
};

// The sources of this process: the environment, /proc/self/exe and the platform's known folders.
LocalesDirSources current_locales_dir_sources();

// The candidates in order: the override as given (only when it is valid UTF-8); then, when the
// program's folder is known, <dir>/locales, <dir>/Resources/locales, <dir>/../Resources/locales;
// then <roaming>/zelt/locales and <local>/zelt/locales.
std::vector<std::filesystem::path> locales_dir_candidates(const LocalesDirSources& sources);

// The first candidate that exists as a folder, or nothing.
std::optional<std::filesystem::path> find_locales_dir(const LocalesDirSources& sources);

}  // namespace zelt::i18n
