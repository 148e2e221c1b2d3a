#include "ai/permissions/permission_auto_mode.hpp"

#include <string>

#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::permissions {

std::optional<PermissionAutoMode> parse_permission_auto_mode(std::string_view word) {
  struct Spelling {
    std::string_view word;
    PermissionAutoMode mode;
  };
  static constexpr Spelling kSpellings[] = {
      {"off", PermissionAutoMode::Off},           {"none", PermissionAutoMode::Off},
      {"disabled", PermissionAutoMode::Off},      {"readonly", PermissionAutoMode::ReadOnly},
      {"read_only", PermissionAutoMode::ReadOnly}, {"read-only", PermissionAutoMode::ReadOnly},
      {"project", PermissionAutoMode::Project},   {"project_auto", PermissionAutoMode::Project},
      {"remote", PermissionAutoMode::Remote},     {"remote_auto", PermissionAutoMode::Remote},
      {"ci", PermissionAutoMode::Unattended},     {"sandbox", PermissionAutoMode::Unattended},
      {"unattended", PermissionAutoMode::Unattended}};
  const std::string folded = base::ascii_lower(base::trim_unicode_space(word));
  for (const auto& s : kSpellings)
    if (s.word == folded) return s.mode;
  return std::nullopt;
}

}  // namespace zelt::permissions
