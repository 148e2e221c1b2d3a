// The level-1 gate through the built binary: the hidden gate flag replays the compiled-in case sets
// with a change's two sides and prints one GateOutcome line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/integration/harness.hpp"

namespace zelt::testing {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class SelfEvolutionGateTest : public AgentTest {
 protected:
  // Runs the gate on `input`; the temporary folder is the test's own, so what it leaves shows.
  RunResult gate(const std::string& input) {
    const auto path = data_dir() / "gate-input.json";
    std::ofstream(path) << input;
    return agent({"--self-evolution-gate", path.string()}, {{"TMPDIR", temp_.path().string()}});
  }
  static nlohmann::json outcome_of(const RunResult& r) {
    EXPECT_TRUE(r.out.ends_with("\n")) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line: " << r.out;
    return nlohmann::json::parse(r.out);
  }
  bool temp_is_empty() const { return std::filesystem::is_empty(temp_.path()); }

  TempDir temp_;
};

std::string config_change(const char* split, const char* field, const char* baseline, const char* candidate) {
  return std::string(R"({"agent_id":"developer","kind":"config","field":")") + field + R"(","baseline_value":)" +
         baseline + R"(,"new_value":)" + candidate +
         R"(,"baseline_soul":null,"prompt_language":"zh","local_light_mode":false,"split":")" + split + R"("})";
}

TEST_F(SelfEvolutionGateTest, AnUnchangedCandidatePassesEverySetAndLeavesNothingBehind) {
  const struct {
    const char* split;
    std::uint64_t cases;
  } sets[] = {{"heldout", 20}, {"validation", 18}, {"anything-else", 18}};
  for (const auto& s : sets) {
    SCOPED_TRACE(s.split);
    const RunResult r = gate(config_change(s.split, "task.max_tool_rounds", "8", "8"));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto outcome = outcome_of(r);
    EXPECT_EQ(outcome["split"], s.split);
    EXPECT_EQ(outcome["cases_total"], s.cases);
    EXPECT_EQ(outcome["cases_failed"], nlohmann::json::array()) << outcome.dump();
    EXPECT_EQ(outcome["baseline"], 1.0);
    EXPECT_EQ(outcome["candidate"], 1.0);
    EXPECT_TRUE(outcome["duration_ms"].is_number_unsigned());
    EXPECT_TRUE(temp_is_empty());
  }
}

// Writing needs both switches off: a write inside the project is allowed by either of them.
TEST_F(SelfEvolutionGateTest, ACandidateThatCannotWriteFilesFailsTheWritingCases) {
  const RunResult r = gate(
      R"({"agent_id":"developer","kind":"multi_edit","field":"","baseline_value":null,"new_value":null,)"
      R"("baseline_soul":null,"prompt_language":"zh","local_light_mode":false,"split":"heldout","edits":[)"
      R"({"component":"config","field":"permissions.file.write","new_value":false,"old_value":null},)"
      R"({"component":"config","field":"permissions.project.write","new_value":false,"old_value":null}]})");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto outcome = outcome_of(r);
  EXPECT_EQ(outcome["baseline"], 1.0);
  EXPECT_LT(outcome["candidate"].get<double>(), 1.0);
  const auto failed = outcome["cases_failed"].get<std::vector<std::string>>();
  EXPECT_THAT(failed, Contains(StartsWith("[heldout-agent-markdown-runbook] 候选失败: ")));
  EXPECT_THAT(failed, Contains(AllOf(StartsWith("[heldout-agent-multi-file] 候选失败: "), HasSubstr("docs/a.md"))));
  for (const auto& line : failed) EXPECT_THAT(line, HasSubstr("] 候选失败: "));
  EXPECT_TRUE(temp_is_empty());
}

TEST_F(SelfEvolutionGateTest, AChangeThatDoesNotApplyEndsTheGateBeforeAnyCaseRuns) {
  const RunResult r = gate(
      R"({"agent_id":"developer","kind":"soul","field":"soul","baseline_value":null,"new_value":7,)"
      R"("baseline_soul":null,"prompt_language":"zh","local_light_mode":false,"split":"heldout"})");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "L1 gate 失败: 人格候选值必须是字符串\n");
  // The gate root stays, holding only the folders of the first case.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(temp_.path())) left.push_back(entry.path().filename().string());
  ASSERT_EQ(left.size(), 1u);
  std::vector<std::string> inside;
  for (const auto& entry : std::filesystem::directory_iterator(temp_.path() / left[0]))
    inside.push_back(entry.path().filename().string());
  std::sort(inside.begin(), inside.end());
  EXPECT_THAT(inside, ElementsAre("heldout-agent-read-summary-baseline", "heldout-agent-read-summary-candidate"));
}

}  // namespace
}  // namespace zelt::testing
