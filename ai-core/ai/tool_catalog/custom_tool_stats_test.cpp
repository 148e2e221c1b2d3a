// The custom tool statistics file in the test's data directory.
#include "ai/tool_catalog/custom_tool_stats.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "base/file_bytes.hpp"

namespace zelt::tools {
namespace {

class CustomToolStatsTest : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove(custom_tool_stats_path()); }
  static void write_file(const std::string& text) {
    std::filesystem::create_directories(custom_tool_stats_path().parent_path());
    std::ofstream(custom_tool_stats_path(), std::ios::binary | std::ios::trunc) << text;
  }
  static std::string file_text() { return base::read_file_bytes(custom_tool_stats_path())->value_or(""); }
  static base::WallClock at(std::int64_t secs) {
    return [secs] { return base::WallTime(std::chrono::seconds(secs)); };
  }
};

TEST_F(CustomToolStatsTest, TheFirstUseCreatesTheFileWithACountOfOne) {
  std::filesystem::remove_all(custom_tool_stats_path().parent_path());
  EXPECT_TRUE(load_custom_tool_stats().stats.empty());
  record_custom_tool_use("deploy", at(1700000000));
  EXPECT_EQ(file_text(), "{\n  \"stats\": {\n    \"deploy\": {\n      \"use_count\": 1,\n"
                         "      \"last_used_secs\": 1700000000\n    }\n  }\n}");
  record_custom_tool_use("deploy", at(1700000100));
  EXPECT_EQ(load_custom_tool_stats().stats.at("deploy"), (ToolUsageEntry{2, 1700000100}));
}

TEST_F(CustomToolStatsTest, BrokenJsonReadsAsEmptyAndIsOverwritten) {
  write_file("{not json");
  EXPECT_TRUE(load_custom_tool_stats().stats.empty());
  record_custom_tool_use("lint", at(5));
  EXPECT_EQ(load_custom_tool_stats().stats.at("lint"), (ToolUsageEntry{1, 5}));
}

TEST_F(CustomToolStatsTest, TheLargestCountStaysAndOtherToolsKeepTheirs) {
  write_file(R"({"stats":{"max":{"use_count":18446744073709551615,"last_used_secs":1},"other":{"use_count":4,"last_used_secs":2}}})");
  record_custom_tool_use("max", at(-10));  // before 1970: 0
  const auto stats = load_custom_tool_stats().stats;
  EXPECT_EQ(stats.at("max"), (ToolUsageEntry{std::numeric_limits<std::uint64_t>::max(), 0}));
  EXPECT_EQ(stats.at("other"), (ToolUsageEntry{4, 2}));
}

}  // namespace
}  // namespace zelt::tools
