#include "log/rotation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/testing/scoped_temp_dir.hpp"
#include "log/test_support.hpp"

namespace zelt::log {
namespace {

using testing::read_file;
using testing::write_file;

constexpr std::uint64_t kMax = 10'485'760;
constexpr std::uint64_t kKeep = 5'242'880;

// `size` bytes of 'x', with line feeds at the given offsets.
std::string filler(std::uint64_t size, std::vector<std::uint64_t> line_feeds) {
  std::string bytes(size, 'x');
  for (auto at : line_feeds) bytes[at] = '\n';
  return bytes;
}

TEST(RotationTest, CopyPathReplacesTheExtension) {
  EXPECT_EQ(rotation_copy_path("/l/zelt-agent.log"), "/l/zelt-agent.log.1");
  EXPECT_EQ(rotation_copy_path("/l/zelt-agent-chat.log"), "/l/zelt-agent-chat.log.1");
  EXPECT_EQ(rotation_copy_path("/l/plain"), "/l/plain.log.1");
}

// At the real limits: the size boundary and where the kept part begins.
TEST(RotationTest, RotatesAboveTenMebibytesAndCutsAfterALineBreak) {
  const struct {
    const char* name;
    std::uint64_t size;
    std::vector<std::uint64_t> line_feeds;  // offsets from the start of the window
    bool rotated;
    std::uint64_t kept_from;  // offset from the start of the window where the kept part begins
  } cases[] = {
      {"exactly at the limit", kMax, {10}, false, 0},
      {"one byte over, line feed in the window", kMax + 1, {10, 20}, true, 11},
      {"line feed at the window's first byte", kMax + 1, {0}, true, 1},
      {"line feed just past the window", kMax + 1, {4096}, true, 0},
      {"no line feed in the window", kMax + 1, {}, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zelt::testing::ScopedTempDir dir;
    const auto log = dir / "zelt-agent.log";
    const std::uint64_t window = c.size - kKeep;
    std::vector<std::uint64_t> absolute;
    for (auto lf : c.line_feeds) absolute.push_back(window + lf);
    const std::string original = filler(c.size, absolute);
    write_file(log, original);
    std::vector<std::string> reports;
    rotate_log_file(log, {}, [&](std::string_view line) { reports.emplace_back(line); });

    EXPECT_TRUE(reports.empty());
    if (!c.rotated) {
      EXPECT_EQ(std::filesystem::file_size(log), c.size);
      EXPECT_FALSE(std::filesystem::exists(rotation_copy_path(log)));
      continue;
    }
    EXPECT_EQ(read_file(rotation_copy_path(log)), original);
    EXPECT_EQ(read_file(log), original.substr(window + c.kept_from));
  }
}

TEST(RotationTest, SecondRotationReplacesTheCopy) {
  zelt::testing::ScopedTempDir dir;
  const auto log = dir / "a.log";
  const RotationLimits small{.max_bytes = 100, .keep_bytes = 40, .search_bytes = 8};
  write_file(log, std::string(101, '1'));
  rotate_log_file(log, small);
  EXPECT_EQ(read_file(log), std::string(40, '1'));
  write_file(log, std::string(120, '2'));
  rotate_log_file(log, small);
  EXPECT_EQ(read_file(rotation_copy_path(log)), std::string(120, '2'));
  EXPECT_EQ(read_file(log), std::string(40, '2'));
}

TEST(RotationTest, LeavesAMissingFileAlone) {
  zelt::testing::ScopedTempDir dir;
  std::vector<std::string> reports;
  rotate_log_file(dir / "none.log", {.max_bytes = 1, .keep_bytes = 1, .search_bytes = 1},
                  [&](std::string_view line) { reports.emplace_back(line); });
  EXPECT_FALSE(std::filesystem::exists(dir / "none.log"));
  EXPECT_FALSE(std::filesystem::exists(dir / "none.log.1"));
  EXPECT_TRUE(reports.empty());
}

TEST(RotationTest, AFailedCopyIsReportedAndTheCutStillHappens) {
  zelt::testing::ScopedTempDir dir;
  const auto log = dir / "a.log";
  std::filesystem::create_directories(rotation_copy_path(log) / "in-the-way");
  write_file(log, "head\n" + std::string(200, 'k'));
  std::vector<std::string> reports;
  rotate_log_file(log, {.max_bytes = 100, .keep_bytes = 50, .search_bytes = 8},
                  [&](std::string_view line) { reports.emplace_back(line); });
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].starts_with("zelt-agent: 日志轮转备份失败（继续截断）: ")) << reports[0];
  EXPECT_TRUE(reports[0].ends_with("\n"));
  EXPECT_EQ(read_file(log), std::string(50, 'k'));
}

}  // namespace
}  // namespace zelt::log
