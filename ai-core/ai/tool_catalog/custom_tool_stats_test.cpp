// The custom tool statistics file in the test's data directory.
#include "ai/tool_catalog/custom_tool_stats.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <optional>

#include "base/file_bytes.hpp"
#include "base/testing/record_reads.hpp"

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
  EXPECT_EQ(load_custom_tool_stats().stats.at("deploy"), (ToolUsage{2, 1700000100}));
}

TEST_F(CustomToolStatsTest, BrokenJsonReadsAsEmptyAndIsOverwritten) {
  write_file("{not json");
  EXPECT_TRUE(load_custom_tool_stats().stats.empty());
  record_custom_tool_use("lint", at(5));
  EXPECT_EQ(load_custom_tool_stats().stats.at("lint"), (ToolUsage{1, 5}));
}

TEST_F(CustomToolStatsTest, TheLargestCountStaysAndOtherToolsKeepTheirs) {
  write_file(R"({"stats":{"max":{"use_count":18446744073709551615,"last_used_secs":1},"other":{"use_count":4,"last_used_secs":2}}})");
  record_custom_tool_use("max", at(-10));  // before 1970: 0
  const auto stats = load_custom_tool_stats().stats;
  EXPECT_EQ(stats.at("max"), (ToolUsage{std::numeric_limits<std::uint64_t>::max(), 0}));
  EXPECT_EQ(stats.at("other"), (ToolUsage{4, 2}));
}

TEST(CustomToolStatsRecord, EveryKeyMayBeMissingAndTheTimeIsSigned) {
  using Store = ToolUsageStore;
  const struct {
    const char* text;
    std::optional<Store> expected;
    const char* error;
  } cases[] = {
      {"{}", Store{}, ""},
      {"[]", Store{}, ""},
      {R"({"stats": {"other": {}}})", Store{{{"other", ToolUsage{}}}}, ""},
      {R"([{"a": [3]}])", Store{{{"a", ToolUsage{3, 0}}}}, ""},
      {R"({"stats": {"a": {"last_used_secs": -5}}})", Store{{{"a", ToolUsage{0, -5}}}}, ""},
      {R"({"stats": {"a": {"use_count": 1}, "a": {"use_count": 2}}})", Store{{{"a", ToolUsage{2, 0}}}}, ""},
      {R"({"stats": {"a": {"use_count": -1}}})", std::nullopt,
       "invalid value: integer `-1`, expected u64 at line 1 column 32"},
      {R"({"stats": {"a": {"last_used_secs": 9223372036854775808}}})", std::nullopt,
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 54"},
      {R"({"stats": {"a": {"use_count": 1.0}}})", std::nullopt,
       "invalid type: floating point `1.0`, expected u64 at line 1 column 33"},
      {R"({"stats": {"a": [1, 2, 3]}})", std::nullopt, "trailing characters at line 1 column 24"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    zelt::testing::expect_read_or_refusal(custom_tool_stats_from_json(c.text), c.expected, c.error);
  }
  zelt::testing::expect_round_trip(Store{{{"a", ToolUsage{7, -3}}, {"b", ToolUsage{}}}});
}

TEST_F(CustomToolStatsTest, AnEmptyEntryKeepsTheFileAndTheOtherEntries) {
  write_file(R"({"stats": {"other": {}}})");
  record_custom_tool_use("lint", at(9));
  const auto stats = load_custom_tool_stats().stats;
  EXPECT_EQ(stats.at("other"), ToolUsage{});
  EXPECT_EQ(stats.at("lint"), (ToolUsage{1, 9}));
}

}  // namespace
}  // namespace zelt::tools
