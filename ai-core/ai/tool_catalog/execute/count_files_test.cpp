#include <fstream>

#include <gtest/gtest.h>

#include "ai/tool_catalog/execute/file_backups.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::tools {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

TEST(CountFilesRecursive, CountsThroughSubFolders) {
  zelt::testing::ScopedTempDir dir;
  EXPECT_EQ(count_files_recursive(dir / "missing"), 0u);
  touch(dir / "a.txt");
  touch(dir / "b.txt");
  touch(dir / "sub" / "1");
  touch(dir / "sub" / "2");
  touch(dir / "sub" / "deeper" / "3");
  fs::create_directories(dir / "empty");
  EXPECT_EQ(count_files_recursive(dir.path()), 5u);
  const auto on_a_file = count_files_recursive(dir / "a.txt");
  ASSERT_FALSE(on_a_file);
  EXPECT_FALSE(on_a_file.error().empty());
}

TEST(CountFilesRecursive, LinkedFoldersAreCountedOnceAndLoopsEnd) {
  zelt::testing::ScopedTempDir dir;
  touch(dir / "root" / "f");
  touch(dir / "root" / "sub" / "g");
  touch(dir / "shared" / "h");
  fs::create_directory_symlink(dir / "root", dir / "root" / "sub" / "up");  // loop to an ancestor
  fs::create_directory_symlink(dir / "shared", dir / "root" / "s1");
  fs::create_directory_symlink(dir / "shared", dir / "root" / "s2");
  fs::create_symlink(dir / "nowhere", dir / "root" / "dangling");
  // f, g, h once, and the dangling link as an entry that is not a folder.
  EXPECT_EQ(count_files_recursive(dir / "root"), 4u);
}

}  // namespace
}  // namespace zelt::tools
