#include "i18n/locales_dir.hpp"

#include <cstdlib>
#include <system_error>

#include "base/platform/known_folders.hpp"
#include "i18n/utf8.hpp"

namespace zelt::i18n {

LocalesDirSources current_locales_dir_sources() {
  LocalesDirSources sources;
  if (const char* v = std::getenv(kLocalesDirVariable)) sources.override_dir = std::string(v);
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) sources.program_dir = exe.parent_path();
  sources.roaming_app_data = platform::roaming_app_data_dir();
  sources.local_app_data = platform::local_app_data_dir();
  return sources;
}

std::vector<std::filesystem::path> locales_dir_candidates(const LocalesDirSources& sources) {
  std::vector<std::filesystem::path> candidates;
  if (sources.override_dir && is_valid_utf8(*sources.override_dir)) candidates.emplace_back(*sources.override_dir);
  if (sources.program_dir) {
    const auto& dir = *sources.program_dir;
    candidates.push_back(dir / "locales");
    candidates.push_back(dir / "Resources" / "locales");
    candidates.push_back(dir / ".." / "Resources" / "locales");
  }
  for (const auto& app_data : {sources.roaming_app_data, sources.local_app_data}) {
    if (app_data) candidates.push_back(*app_data / "zelt" / "locales");
  }
  return candidates;
}

std::optional<std::filesystem::path> find_locales_dir(const LocalesDirSources& sources) {
  for (auto& candidate : locales_dir_candidates(sources)) {
    std::error_code ec;
    if (std::filesystem::is_directory(candidate, ec)) return std::move(candidate);
  }
  return std::nullopt;
}

}  // namespace zelt::i18n
