#include "ai/tasks/plan_evidence.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/tasks/plan_step.hpp"

namespace zelt::tasks {
namespace {

PlanEvidence manual(const char* summary) {
  PlanEvidence e;
  e.kind = "manual";
  e.summary = summary;
  return e;
}

PlanEvidence command(const char* cmd, std::int32_t exit_code) {
  PlanEvidence e;
  e.kind = "command";
  e.command = cmd;
  e.exit_code = exit_code;
  return e;
}

TEST(PlanEvidence, StepListsGiveTheirEvidenceByStepNumber) {
  using Map = std::map<std::uint64_t, std::vector<PlanEvidence>>;
  const struct {
    const char* text;
    Map expected;
  } cases[] = {
      {R"([{"description":"a"},{"description":"b","evidences":["ran it"]}])", {{2, {manual("ran it")}}}},
      {R"([{"evidence":null},{"evidence":42},{"evidence":true}])", {}},
      {R"([{"evidence":"one"},"plain",{"evidence":[{"command":"make","exit_code":0},"two",7,""]}])",
       {{1, {manual("one")}}, {3, {command("make", 0), manual("two")}}}},
      {R"([{"evidence":"kept","evidences":"ignored"}])", {{1, {manual("kept")}}}},
      {R"([{"evidence":[]}])", {}},
      {R"({"evidence":"x"})", {}},
      {"not json", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_step_evidence_map(c.text), c.expected);
  }
}

TEST(PlanEvidence, ASingleEvidenceIsItsKeyOrTheWholeObject) {
  PlanEvidence summary_only;
  summary_only.kind = "manual";
  summary_only.summary = "tests pass";
  const struct {
    const char* text;
    std::optional<PlanEvidence> expected;
  } cases[] = {
      {R"({"summary":"tests pass"})", summary_only},
      {R"({"evidence":{"command":"make","exit_code":0}})", command("make", 0)},
      {R"({"evidence":"done by hand"})", manual("done by hand")},
      {R"({"evidence":null,"summary":"not read"})", std::nullopt},
      {R"({"note":"only a note"})", std::nullopt},
      {R"("a plain string")", std::nullopt},
      {R"({"summary":"   "})", std::nullopt},
      {"{broken", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_single_evidence(c.text), c.expected);
  }
}

TEST(PlanEvidence, PlanStepsAreNumberedInArrayOrder) {
  EXPECT_TRUE(parse_plan_steps("{}").empty());
  EXPECT_TRUE(parse_plan_steps("[oops").empty());
  const auto steps = parse_plan_steps(R"([{"description":"a"},{"description":"b"},{"description":"c"}])");
  ASSERT_EQ(steps.size(), 3u);
  for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i].step_id, i + 1);
}

}  // namespace
}  // namespace zelt::tasks
