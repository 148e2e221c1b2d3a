#include "ai/permissions/permission_auto_mode.hpp"

#include <gtest/gtest.h>

#include "ai/permissions/tool_grant.hpp"
#include "base/testing/enumeration_words.hpp"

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

// The permission enumerations kept in files against their stored words.
TEST(PermissionEnumerations, EachReadsExactlyItsStoredWordsInOrder) {
  zelt::testing::expect_enumeration_words<PermissionAutoMode>({"off", "read_only", "project", "remote", "unattended"});
  zelt::testing::expect_enumeration_words<GrantOrigin>({"builtin", "custom"});
  zelt::testing::expect_enumeration_words<GrantSource>({"chat_once", "chat_always", "card", "settings", "cli"});
}

}  // namespace
}  // namespace zelt::permissions
