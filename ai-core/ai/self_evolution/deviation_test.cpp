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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<Deviation>(c.text), c.error);
  }
  EXPECT_EQ(*record::from_text<DeviationSource>(R"({"interactive":null})"), DeviationSource::Interactive);
  EXPECT_EQ(text_error<DeviationSource>(R"("Eval")"), "unknown variant `Eval`, expected `eval` or `interactive`");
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
