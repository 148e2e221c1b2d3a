// The gate reports and the level-2 cases: what each key reads as when missing, the refusals of
// their edge cases, the written forms, and the case list's line reader.
#include "ai/self_evolution/gate_report.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/tasks/record_testing.hpp"
#include "base/testing/record_rows.hpp"
#include "log/log.hpp"

namespace zelt::self_evolution {
namespace {

using config::GateLevel;
using tasks::testing::expect_round_trip;
using tasks::testing::text_error;
using zelt::testing::expect_row;

GateReport report(std::string split, float baseline, float candidate, std::uint64_t total) {
  return GateReport{GateLevel::L1, std::move(split), baseline, candidate, total, {}, 0};
}

TEST(GateReport, ReadsEachFormWithTheEmptySplitAsItsOnlyDefault) {
  const struct {
    const char* text;
    std::optional<GateReport> expected;
    const char* error;
  } cases[] = {
      {R"({"level":"l1","baseline":1,"candidate":0.5,"cases_total":2,"cases_failed":["[a] 候选失败: x"],"duration_ms":7})",
       GateReport{GateLevel::L1, "", 1.0F, 0.5F, 2, {"[a] 候选失败: x"}, 7}, ""},
      {R"({"level":{"l2":null},"split":"heldout","baseline":0,"candidate":0,"cases_total":0,"cases_failed":[],"duration_ms":0})",
       GateReport{GateLevel::L2, "heldout", 0.0F, 0.0F, 0, {}, 0}, ""},
      {R"(["l0","l0",1,1,0,[],0])", GateReport{GateLevel::L0, "l0", 1.0F, 1.0F, 0, {}, 0}, ""},
      {R"({"title":"x","level":"l1","baseline":1,"candidate":1,"cases_total":1,"cases_failed":[],"duration_ms":1})",
       GateReport{GateLevel::L1, "", 1.0F, 1.0F, 1, {}, 1}, ""},
      {R"({"candidate":1,"cases_total":1,"cases_failed":[],"duration_ms":1})", std::nullopt, "missing field `level`"},
      {R"({"level":"l1","candidate":1,"cases_total":1,"cases_failed":[],"duration_ms":1})", std::nullopt,
       "missing field `baseline`"},
      {R"({"level":"l1","baseline":1,"candidate":1,"cases_total":1,"duration_ms":1})", std::nullopt,
       "missing field `cases_failed`"},
      {R"({"level":"L1","baseline":1,"candidate":1,"cases_total":1,"cases_failed":[],"duration_ms":1})",
       std::nullopt, "unknown variant `L1`, expected one of `l0`, `l1`, `l2`"},
      {R"({"level":{"l2":1},"baseline":1,"candidate":1,"cases_total":1,"cases_failed":[],"duration_ms":1})",
       std::nullopt, "invalid type: integer `1`, expected unit"},
      {R"({"level":"l1","baseline":1,"candidate":1,"cases_total":-1,"cases_failed":[],"duration_ms":1})",
       std::nullopt, "invalid value: integer `-1`, expected usize"},
      {R"({"level":"l1","baseline":1,"candidate":1,"cases_total":1,"cases_failed":[],"duration_ms":1.5})",
       std::nullopt, "invalid type: floating point `1.5`, expected u64"},
      {R"({"level":"l1","baseline":null,"candidate":1,"cases_total":1,"cases_failed":[],"duration_ms":1})",
       std::nullopt, "invalid type: null, expected f32"},
      {R"({"level":"l1","split":null,"baseline":1,"candidate":1,"cases_total":1,"cases_failed":[],"duration_ms":1})",
       std::nullopt, "invalid type: null, expected a string"},
      {R"([])", std::nullopt, "invalid length 0, expected struct GateReport with 7 elements"},
      {R"(["l1"])", std::nullopt, "invalid length 2, expected struct GateReport with 7 elements"},
      {R"(["l1","v",1,1,1,[]])", std::nullopt, "invalid length 6, expected struct GateReport with 7 elements"},
      {R"("l1")", std::nullopt, "invalid type: string \"l1\", expected struct GateReport"},
  };
  for (const auto& c : cases) {
    expect_row<GateReport>(c.text, c.expected, c.error);
    if (c.expected) {
      EXPECT_TRUE(gate_report_from_json(c.text));
    }
  }
}

TEST(GateReport, WrittenWithEveryKeyAndReadBackEqual) {
  GateReport r = report("", 0.8333333F, 1.0F, 6);
  r.cases_failed = {"[plan-1] 候选失败: 未调用 read_file"};
  r.duration_ms = 1234;
  EXPECT_EQ(gate_report_to_json(r),
            "{\n"
            "  \"level\": \"l1\",\n"
            "  \"split\": \"\",\n"
            "  \"baseline\": 0.8333333,\n"
            "  \"candidate\": 1.0,\n"
            "  \"cases_total\": 6,\n"
            "  \"cases_failed\": [\n"
            "    \"[plan-1] 候选失败: 未调用 read_file\"\n"
            "  ],\n"
            "  \"duration_ms\": 1234\n"
            "}");
  expect_round_trip(r);
  // The JSON value for the journal and the tool's replies: the same keys, in declaration order.
  const auto value = record::to_json<GateReport, nlohmann::ordered_json>(report("l0", 1, 1, 0));
  EXPECT_EQ(value.dump(),
            R"({"level":"l1","split":"l0","baseline":1.0,"candidate":1.0,"cases_total":0,"cases_failed":[],"duration_ms":0})");
  // Only finite scores come back: the writer gives NaN as null, which the reader refuses.
  const std::string nan = record::to_text_compact(report("", std::numeric_limits<float>::quiet_NaN(), 1, 0));
  EXPECT_NE(nan.find(R"("baseline":null)"), std::string::npos) << nan;
  EXPECT_EQ(text_error<GateReport>(nan), "invalid type: null, expected f32");
}

TEST(L2Report, TheFirstSevenKeysAreRequiredAndTheRestDefault) {
  const L2Report seven{0.5F, 0.75F, 2, 3, 900, "2026-12-29 10:00:00", {"c1"}};
  const struct {
    const char* text;
    std::optional<L2Report> expected;
    const char* error;
  } cases[] = {
      {R"({"baseline":0.5,"candidate":0.75,"samples":2,"cases":3,"cost_tokens":900,"ts":"2026-12-29 10:00:00","cases_failed":["c1"]})",
       seven, ""},
      {R"({"baseline":0.5,"candidate":0.75,"samples":2,"cases":3,"cost_tokens":900,"ts":"2026-12-29 10:00:00","cases_failed":["c1"],"passed":null,"reason":null})",
       seven, ""},
      {R"([0.5,0.75,2,3,900,"2026-12-29 10:00:00",["c1"]])", seven, ""},
      {R"([0.5,0.75,2,3,900,"2026-12-29 10:00:00"])", std::nullopt,
       "invalid length 6, expected struct L2Report with 16 elements"},
      {R"([])", std::nullopt, "invalid length 0, expected struct L2Report with 16 elements"},
      {R"({"baseline":1,"candidate":1,"samples":1,"cases":1,"cost_tokens":1,"cases_failed":[]})", std::nullopt,
       "missing field `ts`"},
      {R"({"baseline":1,"candidate":1,"samples":-1,"cases":1,"cost_tokens":1,"ts":"","cases_failed":[]})",
       std::nullopt, "invalid value: integer `-1`, expected u32"},
      {R"({"baseline":1,"candidate":1,"samples":1,"cases":-1,"cost_tokens":1,"ts":"","cases_failed":[]})",
       std::nullopt, "invalid value: integer `-1`, expected usize"},
      {R"({"baseline":1,"candidate":1,"samples":1,"cases":1,"cost_tokens":1,"ts":"","cases_failed":[],"passed":"yes"})",
       std::nullopt, "invalid type: string \"yes\", expected a boolean"},
      {R"({"baseline":1,"candidate":1,"samples":1,"cases":1,"cost_tokens":1,"ts":"","cases_failed":[],"noise_band":null})",
       std::nullopt, "invalid type: null, expected f32"},
  };
  for (const auto& c : cases) {
    expect_row<L2Report>(c.text, c.expected, c.error);
    if (c.expected) {
      EXPECT_TRUE(l2_report_from_json(c.text));
    }
  }
}

TEST(L2Report, WrittenWithNullsForAnAbsentVerdictAndReadBackEqual) {
  L2Report r{0.6666667F, 1.0F, 3, 3, 2300, "2026-12-29 10:00:00", {"kw-1"}, 1000, 1300, 0.5F, 1.0F, 0.75F, 1.0F, 0.5F};
  const std::string text = l2_report_to_json(r);
  EXPECT_EQ(text,
            "{\n  \"baseline\": 0.6666667,\n  \"candidate\": 1.0,\n  \"samples\": 3,\n  \"cases\": 3,\n"
            "  \"cost_tokens\": 2300,\n  \"ts\": \"2026-12-29 10:00:00\",\n  \"cases_failed\": [\n    \"kw-1\"\n  ],\n"
            "  \"baseline_tokens\": 1000,\n  \"candidate_tokens\": 1300,\n  \"baseline_min\": 0.5,\n"
            "  \"baseline_max\": 1.0,\n  \"candidate_min\": 0.75,\n  \"candidate_max\": 1.0,\n  \"noise_band\": 0.5,\n"
            "  \"passed\": null,\n  \"reason\": null\n}");
  expect_round_trip(r);
  r.passed = false;
  r.reason = "token 成本上升未由分数增益买单（baseline 1000 / candidate 1300，Δscore 0.333）";
  expect_round_trip(r);
}

TEST(L2Case, EveryKeyIsRequired) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"id":"a","prompt_zh":"你好","prompt_en":"hi","keywords_zh":["你好"],"keywords_en":["hi"]})", ""},
      {R"(["a","z","e",[],[]])", ""},
      {R"({"id":"a","prompt_zh":"z","prompt_en":"e","keywords_zh":[]})", "missing field `keywords_en`"},
      {R"({"prompt_zh":"z"})", "missing field `id`"},
      {R"(["a","z","e",[]])", "invalid length 4, expected struct L2Case with 5 elements"},
      {R"({"id":"a","prompt_zh":"z","prompt_en":"e","keywords_zh":null,"keywords_en":[]})",
       "invalid type: null, expected a sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<L2Case>(c.text), c.error);
  }
}

TEST(L2Case, TheCaseListSkipsCommentsBlankAndBadLinesWithAWarning) {
  const std::string bad = R"({"id":"no-en","prompt_zh":"z","prompt_en":"e","keywords_zh":[]})";
  const std::string text = "# L2 smoke\n"
                           "\n"
                           "  {\"id\":\"a\",\"prompt_zh\":\"你好\",\"prompt_en\":\"hi\",\"keywords_zh\":[\"你\"],\"keywords_en\":[\"hi\"]}  \r\n"
                           "\t" + bad + "\t\n"
                           "   # an indented comment\n"
                           "[\"b\",\"z\",\"e\",[],[\"x\"]]";
  const auto cases = parse_l2_cases(text);
  ASSERT_TRUE(cases) << cases.error().message;
  ASSERT_EQ(cases->size(), 2u);
  EXPECT_EQ((*cases)[0], (L2Case{"a", "你好", "hi", {"你"}, {"hi"}}));
  EXPECT_EQ((*cases)[1].id, "b");
  bool warned = false;
  for (const auto& line : log::read_main_log_tail(50))
    warned = warned || line.find("[ai.self_evolution] 跳过无法解析的 L2 用例: " + bad) != std::string::npos;
  EXPECT_TRUE(warned);

  for (const char* empty : {"", "# only\n\n   \n# comments\n", "{\"id\":1}\n"}) {
    SCOPED_TRACE(empty);
    const auto none = parse_l2_cases(empty);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "L2 用例集为空（eval-data/self-evolution/l2-smoke.jsonl）");
  }
}

}  // namespace
}  // namespace zelt::self_evolution
