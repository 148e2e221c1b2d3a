#include "base/private_folders.hpp"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::base {
namespace {
namespace fs = std::filesystem;
using zelt::testing::ScopedTempDir;

mode_t mode_of(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Sets the umask for a scope, so a test sees what a user with a loose umask would get.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(PrivateFolders, NewFoldersAre0700WhateverTheUmaskAndOldOnesKeepTheirMode) {
  ScopedTempDir dir;
  fs::create_directory(dir / "shared");
  ::chmod((dir / "shared").c_str(), 0755);
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    ScopedUmask umask(mask);
    const fs::path deep = dir / "shared" / ("m" + std::to_string(mask)) / "a" / "b";
    ASSERT_TRUE(create_private_folders(deep).has_value());
    for (fs::path p = deep; p != dir / "shared"; p = p.parent_path()) EXPECT_EQ(mode_of(p), 0700u) << p;
    EXPECT_EQ(mode_of(dir / "shared"), 0755u);
    EXPECT_TRUE(create_private_folders(deep).has_value());  // already there: nothing to do
  }
}

TEST(PrivateFolders, AFileInTheWayIsTheError) {
  ScopedTempDir dir;
  std::ofstream(dir / "file") << "x";
  EXPECT_FALSE(create_private_folders(dir / "file").has_value());
  EXPECT_FALSE(create_private_folders(dir / "file" / "below").has_value());
}

TEST(PrivateFolders, MakingAFolderPrivateTakesOnlyGroupAndOthersAway) {
  ScopedTempDir dir;
  const struct {
    mode_t before;
    mode_t after;
  } cases[] = {{0755, 0700}, {0777, 0700}, {0711, 0700}, {0700, 0700}, {0500, 0500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    const fs::path folder = dir / ("f" + std::to_string(c.before));
    fs::create_directory(folder);
    ::chmod(folder.c_str(), c.before);
    EXPECT_TRUE(make_folder_private(folder).has_value());
    EXPECT_EQ(mode_of(folder), c.after);
    ::chmod(folder.c_str(), 0700);
  }
  EXPECT_FALSE(make_folder_private(dir / "missing").has_value());
}

}  // namespace
}  // namespace zelt::base
