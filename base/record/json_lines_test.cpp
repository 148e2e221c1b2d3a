#include "base/record/json_lines.hpp"

#include <fstream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::record {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;

using zelt::testing::ScopedTempDir;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class JsonLinesTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_;
  fs::path journal_ = dir_ / "ai" / "journal" / "c1.jsonl";
};

TEST_F(JsonLinesTest, AppendedValuesReplayInOrder) {
  ASSERT_TRUE(append_json_line(journal_, nlohmann::json{{"seq", 1}, {"text", "第一"}}).has_value());
  nlohmann::ordered_json ordered;
  ordered["seq"] = 2;
  ordered["a"] = true;
  ASSERT_TRUE(append_json_line(journal_, ordered, JournalSync::Data).has_value());
  EXPECT_EQ(read_file(journal_), "{\"seq\":1,\"text\":\"第一\"}\n{\"seq\":2,\"a\":true}\n");

  std::vector<int> seen;
  auto report = replay_json_lines(journal_, [&](const nlohmann::json& v) -> Result<void> {
    seen.push_back(v.at("seq").get<int>());
    return {};
  });
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->replayed, 2u);
  EXPECT_TRUE(report->skipped.empty());
  EXPECT_THAT(seen, ElementsAre(1, 2));
}

TEST_F(JsonLinesTest, ReplaySkipsAndReportsBrokenOrRejectedLines) {
  fs::create_directories(journal_.parent_path());
  std::ofstream(journal_, std::ios::binary) << "{\"seq\":1}\n"
                                               "{\"seq\":2,\"cut\n"
                                               "\n"
                                               "{\"seq\":\"three\"}\r\n"
                                               "{\"seq\":4}";  // last line without a line feed
  std::vector<int> seen;
  auto report = replay_json_lines(journal_, [&](const nlohmann::json& v) -> Result<void> {
    if (!v.at("seq").is_number()) return std::unexpected(Error("seq is not a number"));
    seen.push_back(v.at("seq").get<int>());
    return {};
  });
  ASSERT_TRUE(report.has_value());
  EXPECT_THAT(seen, ElementsAre(1, 4));
  EXPECT_EQ(report->replayed, 2u);
  EXPECT_THAT(report->skipped, ElementsAre(::testing::Field(&SkippedLine::line_number, 2),
                                           ::testing::Field(&SkippedLine::line_number, 4)));
  // A line that does not parse is reported in the program's wording, with its column.
  EXPECT_EQ(report->skipped[0].error, "EOF while parsing a string at line 1 column 13");
  EXPECT_EQ(report->skipped[1].error, "seq is not a number");
}

// A small stored record for the line reader.
struct LineProbe {
  std::string id;
  std::uint32_t count = 0;
};
constexpr auto record_fields(of<LineProbe>) {
  return describe<LineProbe>("LineProbe", field("id", &LineProbe::id), field("count", &LineProbe::count, default_value));
}

TEST_F(JsonLinesTest, RecordLinesKeepTheGoodLinesAndListTheBadOnes) {
  zelt::testing::write_file(journal_,
                               "{\"id\":\"a\",\"count\":1}\r\n"
                               "\n"
                               "  \t\r\n"
                               "{\"id\":\"b\",\"count\":\n"
                               "{\"id\":\"c\",\"id\":\"c\"}\n"
                               "{\"count\":2}\n"
                               "{\"id\":\"d\"} x\n"
                            "{\"id\":\"e\"}");
  auto lines = read_record_lines<LineProbe>(journal_);
  ASSERT_TRUE(lines) << lines.error().message;
  std::vector<std::string> ids;
  for (const auto& r : lines->records) ids.push_back(r.id + ":" + std::to_string(r.count));
  EXPECT_THAT(ids, ElementsAre("a:1", "e:0"));
  std::vector<std::string> skipped;
  for (const auto& s : lines->skipped) skipped.push_back(std::to_string(s.line_number) + " " + s.error);
  EXPECT_THAT(skipped, ElementsAre("4 EOF while parsing a value at line 1 column 18",
                                   "5 duplicate field `id` at line 1 column 14",
                                   "6 missing field `id` at line 1 column 11",
                                   "7 trailing characters at line 1 column 12"));
  // The journal replay of the same file takes the repeated key too (a parsed value keeps the last).
  std::size_t seen = 0;
  auto replay = replay_json_lines(journal_, [&](const nlohmann::json&) -> Result<void> {
    ++seen;
    return {};
  });
  ASSERT_TRUE(replay) << replay.error().message;
  EXPECT_EQ(seen, 4u);
  EXPECT_TRUE(read_record_lines<LineProbe>(dir_ / "missing.jsonl")->records.empty());
}

TEST_F(JsonLinesTest, TypedReplayReadsEachLineByTheRecordsTextEntry) {
  zelt::testing::write_file(journal_,
                            "{\"id\":\"a\",\"count\":1}\r\n"
                            "{\"id\":\"b\",\"id\":\"b\"}\n"
                            "{\"id\":\"c\",\"count\":9}\n"
                            "{\"id\":\"d\",\"count\":2}\r");
  std::vector<std::string> seen;
  auto report = replay_json_lines<LineProbe>(journal_, [&](LineProbe&& line) -> Result<void> {
    if (line.count == 9) return std::unexpected(Error("count 9 is refused"));
    seen.push_back(line.id);
    return {};
  });
  ASSERT_TRUE(report) << report.error().message;
  // Lines ending in a carriage return read like lines without it.
  EXPECT_THAT(seen, ElementsAre("a", "d"));
  EXPECT_EQ(report->replayed, 2u);
  std::vector<std::string> skipped;
  for (const auto& s : report->skipped) skipped.push_back(std::to_string(s.line_number) + " " + s.error);
  EXPECT_THAT(skipped, ElementsAre("2 duplicate field `id` at line 1 column 14", "3 count 9 is refused"));
}

TEST_F(JsonLinesTest, MissingJournalReplaysNothing) {
  int calls = 0;
  auto report = replay_json_lines(journal_, [&](const nlohmann::json&) -> Result<void> {
    ++calls;
    return {};
  });
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->replayed, 0u);
  EXPECT_EQ(calls, 0);
}

TEST_F(JsonLinesTest, LineWithABreakIsRefused) {
  EXPECT_FALSE(append_line(journal_, "one\ntwo").has_value());
  EXPECT_FALSE(append_line(journal_, "one\rtwo").has_value());
  EXPECT_FALSE(fs::exists(journal_));
}

TEST_F(JsonLinesTest, ConcurrentAppendersInterleaveWholeLinesOnly) {
  constexpr int kThreads = 6, kEach = 80;
  const std::string payload(3000, 'x');  // lines well above a small buffer size
  {
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t)
      writers.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i)
          ASSERT_TRUE(
              append_json_line(journal_, nlohmann::json{{"t", t}, {"i", i}, {"p", payload}})
                  .has_value());
      });
  }
  std::size_t count = 0;
  auto report = replay_json_lines(journal_, [&](const nlohmann::json& v) -> Result<void> {
    EXPECT_EQ(v.at("p"), payload);
    ++count;
    return {};
  });
  ASSERT_TRUE(report.has_value());
  EXPECT_TRUE(report->skipped.empty());
  EXPECT_EQ(count, static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(JsonLinesTest, RotationMovesOnlyAFileAboveTheLimitAndReplacesTheOlderGeneration) {
  fs::path rotated = rotated_journal_path(journal_);
  EXPECT_EQ(rotated.filename(), "c1.jsonl.1");
  EXPECT_FALSE(rotate_journal(journal_, 10, rotated).value());  // nothing there yet

  ASSERT_TRUE(append_line(journal_, "123456789").has_value());  // 10 bytes with the line feed
  EXPECT_FALSE(rotate_journal(journal_, 10, rotated).value());
  EXPECT_TRUE(rotate_journal(journal_, 9, rotated).value());
  EXPECT_FALSE(fs::exists(journal_));
  EXPECT_EQ(read_file(rotated), "123456789\n");

  ASSERT_TRUE(append_line(journal_, "second generation").has_value());
  EXPECT_TRUE(rotate_journal(journal_, 9, rotated).value());
  EXPECT_EQ(read_file(rotated), "second generation\n");
}

}  // namespace
}  // namespace zelt::record
