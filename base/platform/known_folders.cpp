#include "base/platform/known_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zelt::platform {

std::optional<std::filesystem::path> user_home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
    return std::filesystem::path(pw->pw_dir);
  return std::nullopt;
}

namespace {

// An XDG variable counts only when it holds an absolute path; otherwise the default under home.
std::optional<std::filesystem::path> xdg_dir(const char* variable, const char* default_under_home) {
  if (const char* v = std::getenv(variable); v && *v) {
    std::filesystem::path p(v);
    if (p.is_absolute()) return p;
  }
  auto home = user_home_dir();
  if (!home) return std::nullopt;
  return *home / default_under_home;
}

}  // namespace

std::optional<std::filesystem::path> local_app_data_dir() {
  return xdg_dir("XDG_DATA_HOME", ".local/share");
}

std::span<const char* const> local_app_data_variables() {
  static constexpr const char* kVariables[] = {"XDG_DATA_HOME", "HOME"};
  return kVariables;
}

std::optional<std::filesystem::path> roaming_app_data_dir() {
  return xdg_dir("XDG_CONFIG_HOME", ".config");
}

}  // namespace zelt::platform
