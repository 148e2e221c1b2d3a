#include "base/file_bytes.hpp"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::base {
namespace {
using zelt::testing::ScopedTempDir;

TEST(ReadFileBytes, GivesTheWholeFileNothingForAMissingOneAndAnErrorForAFolder) {
  ScopedTempDir dir;
  const std::string big(100000, '\xff');
  std::ofstream(dir / "big", std::ios::binary) << big << std::string("\0tail", 5);
  std::ofstream(dir / "empty", std::ios::binary);

  auto whole = read_file_bytes(dir / "big");
  ASSERT_TRUE(whole.has_value());
  ASSERT_TRUE(whole->has_value());
  EXPECT_EQ(**whole, big + std::string("\0tail", 5));

  auto empty = read_file_bytes(dir / "empty");
  ASSERT_TRUE(empty.has_value() && empty->has_value());
  EXPECT_EQ(**empty, "");

  auto missing = read_file_bytes(dir / "missing");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());

  auto folder = read_file_bytes(dir.path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message, "Is a directory");
}

TEST(RegularFilesOnly, KeepsTheFilesOfAListing) {
  zelt::testing::ScopedTempDir dir;
  std::ofstream(dir / "file") << "x";
  std::filesystem::create_directories(dir / "folder");
  std::filesystem::create_symlink(dir / "file", dir / "link");
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (auto path = regular_files_only(entry)) kept.push_back(path->filename().string());
  std::ranges::sort(kept);
  EXPECT_EQ(kept, (std::vector<std::string>{"file", "link"}));
  EXPECT_FALSE(regular_files_only(std::filesystem::directory_entry(dir / "gone")).has_value());
}

}  // namespace
}  // namespace zelt::base
