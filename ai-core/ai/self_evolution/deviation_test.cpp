#include "ai/self_evolution/deviation.hpp"

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/self_evolution/deviation_log.hpp"
#include "ai/tasks/record_testing.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::self_evolution {
namespace {

using tasks::testing::text_error;

TEST(Deviation, WrittenLineHoldsOnlyThePresentTexts) {
  Deviation d;
  d.ts = 1;
  EXPECT_EQ(record::to_text_compact(d), R"({"ts":1,"source":"eval","lesson_processed":false})");
  d.source = DeviationSource::Interactive;
  d.assertion = "reply mentions the file";
  d.actual = "没有提到";
  d.lesson_processed = true;
  EXPECT_EQ(record::to_text_compact(d),
            R"({"ts":1,"source":"interactive","assertion":"reply mentions the file","actual":"没有提到",)"
            R"("lesson_processed":true})");
  auto back = record::from_text<Deviation>(record::to_text_compact(d));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, d);
  d.trajectory_id = "t";
  d.expected = "e";
  d.model = "m";
  d.prompt_version = "v2";
  d.context_tail = "…";
  d.ts = -9;
  back = record::from_text<Deviation>(record::to_text_compact(d));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, d);
}

TEST(Deviation, ReadingAJournalLine) {
  auto minimal = record::from_text<Deviation>(R"({"ts":1,"source":"eval"})");
  ASSERT_TRUE(minimal) << minimal.error().message;
  EXPECT_FALSE(minimal->lesson_processed);
  EXPECT_FALSE(minimal->trajectory_id);
  EXPECT_FALSE(minimal->context_tail);
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"ts":1})", "missing field `source`"},
      {R"({"source":"eval"})", "missing field `ts`"},
      {R"({"ts":1,"source":"manual"})", "unknown variant `manual`, expected `eval` or `interactive`"},
      {R"({"ts":1.5,"source":"eval"})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"ts":1,"source":"eval","model":5})", "invalid type: integer `5`, expected a string"},
      {R"({"ts":1,"source":"eval","ts":2})", "duplicate field `ts`"},
      {R"({"ts":9223372036854775808,"source":"eval"})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"ts":1,"source":null})", "expected value"},
      {R"({"ts":1,"source":5})", "expected value"},
      {R"({"ts":1,"source":"Eval"})", "unknown variant `Eval`, expected `eval` or `interactive`"},
      {R"({"ts":1,"source":"eval","lesson_processed":null})", "invalid type: null, expected a boolean"},
      {R"({"ts":1,"source":"eval","model":null})", ""},
      {R"({"ts":1,"source":{"interactive":null}})", ""},
      {R"([1])", "invalid length 1, expected struct Deviation with 10 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<Deviation>(c.text), c.error);
  }
  EXPECT_EQ(*record::from_text<DeviationSource>(R"({"interactive":null})"), DeviationSource::Interactive);
  EXPECT_EQ(text_error<DeviationSource>(R"("Eval")"), "unknown variant `Eval`, expected `eval` or `interactive`");
}

// Only `ts` and `source` are required, in the array form too; the line holds the present texts.
TEST(Deviation, ShortArrayTakesTheDefaults) {
  const auto array = record::from_text<Deviation>(R"([1,"interactive"])");
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(*array, (Deviation{.ts = 1, .source = DeviationSource::Interactive}));
  const auto three = record::from_text<Deviation>(R"([1,"eval","case-7"])");
  ASSERT_TRUE(three) << three.error().message;
  EXPECT_EQ(three->trajectory_id, "case-7");
  EXPECT_EQ(record::to_text_compact(*three), R"({"ts":1,"source":"eval","trajectory_id":"case-7","lesson_processed":false})");
}

// The lesson pass marks the eval deviations; the line that does not read is copied through as it
// was, an interactive record stays unprocessed.
TEST(Deviation, MarkingTheEvalRecordsKeepsEveryOtherLine) {
  zelt::testing::write_file(deviation_log_path(),
                            "{\"ts\":1,\"source\":\"eval\",\"assertion\":\"MustCallTool\"}\n"
                            "{\"ts\":2,\"source\":\n"
                            "  {\"ts\":3,\"source\":\"interactive\",\"model\":\"m\"}  \n"
                            "{\"ts\":4,\"source\":\"eval\",\"lesson_processed\":true}");
  mark_eval_deviations_processed();
  const std::string text = zelt::testing::read_file(deviation_log_path());
  std::filesystem::remove(deviation_log_path());
  EXPECT_EQ(text,
            "{\"ts\":1,\"source\":\"eval\",\"assertion\":\"MustCallTool\",\"lesson_processed\":true}\n"
            "{\"ts\":2,\"source\":\n"
            "{\"ts\":3,\"source\":\"interactive\",\"model\":\"m\",\"lesson_processed\":false}\n"
            "{\"ts\":4,\"source\":\"eval\",\"lesson_processed\":true}\n");
}

// A missing log reads as empty and marking it leaves an empty file.
TEST(Deviation, AMissingLogReadsEmptyAndMarkingWritesAnEmptyFile) {
  std::filesystem::remove(deviation_log_path());
  const auto log = read_deviations();
  ASSERT_TRUE(log) << log.error().message;
  EXPECT_TRUE(log->empty());
  mark_eval_deviations_processed();
  ASSERT_TRUE(std::filesystem::exists(deviation_log_path()));
  EXPECT_EQ(zelt::testing::read_file(deviation_log_path()), "");
  // Appends go on after the rewrite.
  ASSERT_TRUE(append_deviation(Deviation{.ts = 7}));
  EXPECT_EQ(zelt::testing::read_file(deviation_log_path()), "{\"ts\":7,\"source\":\"eval\",\"lesson_processed\":false}\n");
  std::filesystem::remove(deviation_log_path());
}

TEST(Deviation, TheLessonLineNamesTheCaseWithDashesForWhatIsAbsent) {
  Deviation full{.ts = 1, .trajectory_id = "case-7", .assertion = "MustCallTool", .expected = "read_file",
                 .actual = "none"};
  EXPECT_EQ(deviation_lesson_line(full), "[评测偏差] 用例 case-7：MustCallTool（期望 read_file，实得 none）");
  Deviation bare{.ts = 1, .trajectory_id = "case-8", .assertion = "reply mentions the file"};
  EXPECT_EQ(deviation_lesson_line(bare), "[评测偏差] 用例 case-8：reply mentions the file（期望 -，实得 -）");
  EXPECT_EQ(deviation_lesson_line(Deviation{}), "[评测偏差] 用例 -：-（期望 -，实得 -）");
}

// A bad line of the log costs only itself; a repeated key makes a line bad.
TEST(Deviation, TheLogKeepsTheLinesThatRead) {
  zelt::testing::write_file(deviation_log_path(),
                            "{\"ts\":1,\"source\":\"eval\"}\r\n"
                            "{\"ts\":2,\"source\":\"eval\",\"ts\":3}\n"
                            "\n"
                            "{\"ts\":4,\"source\":\"Eval\"}\n"
                            "{\"ts\":5,\"source\":\"interactive\"}\n");
  auto log = read_deviations();
  std::filesystem::remove(deviation_log_path());
  ASSERT_TRUE(log) << log.error().message;
  ASSERT_EQ(log->size(), 2u);
  EXPECT_EQ((*log)[0].ts, 1);
  EXPECT_EQ((*log)[1].ts, 5);
  EXPECT_EQ((*log)[1].source, DeviationSource::Interactive);
}

}  // namespace
}  // namespace zelt::self_evolution
