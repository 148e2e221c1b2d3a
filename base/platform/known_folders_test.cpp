#include "base/platform/known_folders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zelt::platform {
namespace {

TEST(KnownFoldersTest, FollowXdgVariablesAndHomeDefaults) {
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_DATA_HOME", "/xdg/data", 1);
  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  EXPECT_EQ(local_app_data_dir(), std::filesystem::path("/xdg/data"));
  EXPECT_EQ(roaming_app_data_dir(), std::filesystem::path("/home/someone/.config"));
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(local_app_data_dir(), std::filesystem::path("/home/someone/.local/share"));
}

TEST(KnownFoldersTest, HomeIsTheVariableElseThePasswdEntry) {
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(user_home_dir(), std::filesystem::path("/home/someone"));
  ::setenv("HOME", "", 1);
  const auto from_passwd = user_home_dir();
  ASSERT_TRUE(from_passwd.has_value());
  EXPECT_FALSE(from_passwd->empty());
  ::unsetenv("HOME");
  EXPECT_EQ(user_home_dir(), from_passwd);
}

}  // namespace
}  // namespace zelt::platform
