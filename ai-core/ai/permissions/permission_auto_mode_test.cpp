#include "ai/permissions/permission_auto_mode.hpp"

#include <gtest/gtest.h>

namespace zelt::permissions {
namespace {

TEST(ParsePermissionAutoMode, AcceptedSpellings) {
  const struct {
    const char* word;
    std::optional<PermissionAutoMode> mode;
  } cases[] = {
      {" Read-Only \t", PermissionAutoMode::ReadOnly},
      {"READONLY", PermissionAutoMode::ReadOnly},
      {"read_only", PermissionAutoMode::ReadOnly},
      {"CI", PermissionAutoMode::Unattended},
      {"sandbox", PermissionAutoMode::Unattended},
      {"unattended", PermissionAutoMode::Unattended},
      {"off", PermissionAutoMode::Off},
      {"Disabled", PermissionAutoMode::Off},
      {"none", PermissionAutoMode::Off},
      {"project_auto", PermissionAutoMode::Project},
      {"remote_auto", PermissionAutoMode::Remote},
      {"\u3000remote\u3000", PermissionAutoMode::Remote},
      {"auto", std::nullopt},
      {"project-auto", std::nullopt},
      {"", std::nullopt},
      {"只读", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(parse_permission_auto_mode(c.word), c.mode);
  }
}

}  // namespace
}  // namespace zelt::permissions
