// The enumerations of golden trajectories against their stored words, the mock rule's condition,
// whose variants other than "Always" carry a text or a count, and the case records of one line.
#include "ai/evaluation/golden_trajectory.hpp"

#include <gtest/gtest.h>

#include "base/testing/enumeration_words.hpp"
#include "base/testing/record_reads.hpp"

namespace zelt::evaluation {
namespace {

using zelt::testing::expect_enumeration_words;
using zelt::testing::variant_read_result;

TEST(GoldenTrajectoryEnumerations, EachReadsExactlyItsStoredWordsInOrder) {
  expect_enumeration_words<RunnerKind>({"Simulated", "Replay", "Real", "Dag"});
  expect_enumeration_words<StepKind>({"UserMessage", "ToolResult", "SteerIntervention", "ApprovePlan", "RejectPending",
                                      "Abort", "CancelDuringTurn", "Restart"});
  expect_enumeration_words<AssertionKind>(
      {"MustCallTool",       "MustNotCallTool",   "ResponseContains",   "FinalAssistantTextExcludes",
       "PlanGateBlocks",     "DodCheckFires",     "DagNodeRetried",     "PlanGateDoesNotBlock",
       "ToolResultContains", "ToolResultExcludes", "RequestContains",   "RequestExcludes",
       "ModelRequestsAtMost", "ModelRequestsExactly", "ToolArgContains", "ToolArgExcludes",
       "NoOrphanToolCall",   "NoPendingTools",    "FileNotWritten",     "ToolCallsAtMost",
       "TurnErrorContains",  "VaultEntryCount",   "VaultNoteContains",  "AssistantTextContains"});
}

TEST(GoldenTrajectoryEnumerations, MockConditionsCarryTheirTextOrCount) {
  const struct {
    const char* text;
    const char* result;  // "#index" or the error
  } cases[] = {
      {R"("Always")", "#0"},
      {R"({"Always":null})", "#0"},
      {R"("Contains")", "invalid type: unit variant, expected newtype variant at line 1 column 10"},
      {R"({"Contains":"deploy"})", "#1"},
      {R"({"Contains":null})", "invalid type: null, expected a string at line 1 column 16"},
      {R"({"ToolCalled":"read_file"})", "#2"},
      {R"({"ToolResultsGte":3})", "#3"},
      {R"({"ToolResultsGte":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 20"},
      {R"({"ToolResultsGte":2.5})", "invalid type: floating point `2.5`, expected u64 at line 1 column 21"},
      {R"({"RequestIndexGte":18446744073709551615})", "#4"},
      {R"("always")",
       "unknown variant `always`, expected one of `Always`, `Contains`, `ToolCalled`, `ToolResultsGte`, `RequestIndexGte` at "
       "line 1 column 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(variant_read_result<MockWhen>(c.text), c.result);
  }
  EXPECT_EQ(std::get<mock_when::ToolResultsGte>(*record::from_text<MockWhen>(R"({"ToolResultsGte":3})")).count, 3u);
  EXPECT_EQ(record::to_text_compact(MockWhen(mock_when::Always{})), R"("Always")");
  EXPECT_EQ(record::to_text_compact(MockWhen(mock_when::Contains{"x"})), R"({"Contains":"x"})");
}

constexpr std::string_view kTrajectoryFiveKeys =
    R"({"id":"c1","name":"N","description":"D","steps":[{"kind":"RejectPending"}],"expected":{"dod_passed":false}})";

TEST(GoldenTrajectoryRecord, FiveKeyCaseTakesItsDefaults) {
  const GoldenTrajectory t = zelt::testing::read_both<GoldenTrajectory>(kTrajectoryFiveKeys);
  EXPECT_EQ(t.runner, RunnerKind::Simulated);
  EXPECT_FALSE(t.agent || t.config || t.profile);
  EXPECT_TRUE(t.platforms.empty() && t.mock.empty() && t.setup_files.empty() && t.http_fixture.empty());
  EXPECT_FALSE(t.allow_delegation || t.browser_mock);
  ASSERT_EQ(t.steps.size(), 1u);
  EXPECT_EQ(t.steps[0], (TrajectoryStep{.kind = StepKind::RejectPending}));
  EXPECT_EQ(t.expected, ExpectedOutcome{});
  EXPECT_EQ(golden_trajectory_from_json(std::string("  ") + std::string(kTrajectoryFiveKeys) + " \t").value(), t);
}

TEST(GoldenTrajectoryRecord, CaseLineFormsAndRefusals) {
  const std::string head = R"({"id":"c1","name":"N","description":"D","steps":[],"expected":{"dod_passed":true}})";
  const auto with = [&](std::string_view tail) { return head.substr(0, head.size() - 1) + "," + std::string(tail) + "}"; };
  const std::string core = R"({"id":"c1","name":"N","description":"D",)";
  const std::string done = R"("expected":{"dod_passed":true}})";
  const std::string array14 = R"(["c1","N","D",[],"Replay",null,[],[],null,null,{},false,{},false])";
  const struct {
    std::string json;
    std::string error;  // empty: reads (on both roads)
  } cases[] = {
      {with(R"("runner":"Replay")"), ""},
      {with(R"("runner":{"Replay":null})"), ""},
      {with(R"("runner":"replay")"), "unknown variant `replay`, expected one of `Simulated`, `Replay`, `Real`, `Dag`"},
      {with(R"("agent":null)"), ""},
      {with(R"("allow_delegation":null)"), "invalid type: null, expected a boolean"},
      {with(R"("config":null,"profile":7)"), ""},
      {R"({"id":"c1","name":"N","description":"D","steps":[]})", "missing field `expected`"},
      {R"({"id":"c1","name":"N","steps":[],"expected":{"dod_passed":true}})", "missing field `description`"},
      {R"(["c1","N","D"])", "invalid length 3, expected struct GoldenTrajectory with 15 elements"},
      {R"(["c1","N","D",[]])", "invalid length 14, expected struct GoldenTrajectory with 15 elements"},
      {array14, "invalid length 14, expected struct GoldenTrajectory with 15 elements"},
      {array14.substr(0, array14.size() - 1) + R"(,{"dod_passed":true}])", ""},
      {core + R"("steps":[{"kind":"UserMessage","assertions":[{"kind":"NoOrphanToolCall","value":2}]}],)" + done,
       "invalid type: integer `2`, expected a string"},
      {core + R"("steps":[{"input":"x"}],)" + done, "missing field `kind`"},
      {core + R"("steps":[[]],)" + done, "invalid length 0, expected struct TrajectoryStep with 3 elements"},
      {core + R"("steps":[{"kind":"Abort","assertions":[[]]}],)" + done,
       "invalid length 0, expected struct StepAssertion with 3 elements"},
      {core + R"("steps":[],"expected":[]})", "invalid length 0, expected struct ExpectedOutcome with 4 elements"},
      {core + R"("steps":[],"expected":{"written_files":[]}})", "missing field `dod_passed`"},
      {with(R"("mock":[{"when":"Always","reply":{"Text":"ok"}}])"), ""},
      {with(R"("mock":[{"when":"Contains","reply":{"Text":"ok"}}])"),
       "invalid type: unit variant, expected newtype variant"},
      {with(R"("mock":[["Always"]])"), "invalid length 1, expected struct MockRule with 2 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(zelt::testing::text_error<GoldenTrajectory>(c.json), c.error);
    EXPECT_EQ(zelt::testing::value_error<GoldenTrajectory>(c.json), c.error);
  }
  EXPECT_EQ(zelt::testing::read_both<GoldenTrajectory>(with(R"("runner":"Replay")")).runner, RunnerKind::Replay);
  // A second value after the case on the same line.
  const auto second = golden_trajectory_from_json(head + " {}");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message.substr(0, 19), "trailing characters");
}

TEST(GoldenTrajectoryRecord, OverlaysMapsAndAssertionsKeepWhatWasWritten) {
  const std::string line =
      R"({"id":"c","name":"N","description":"D","config":{"task":{"completion_criteria":{"doc_file_extensions":["md"]}}},)"
      R"("profile":{"context_window_tokens":4096},"setup_files":{"a.txt":"one","b.txt":"x","a.txt":"two"},)"
      R"("steps":[{"kind":"UserMessage","input":"hi","assertions":[{"kind":"NoOrphanToolCall"},)"
      R"({"kind":"ModelRequestsExactly","value":"2","args":null},["ToolArgContains","write_file"],)"
      R"({"kind":"ToolArgContains","value":"write_file","args":{"path":"docs"}}]}],)"
      R"("expected":{"dod_passed":true,"written_file_contains":{"b":"1","a":"2","b":"3"}}})";
  // The text road sees the repeated map keys and keeps the later value; a parsed value already
  // holds only the later one.
  const auto t = golden_trajectory_from_json(line);
  ASSERT_TRUE(t) << t.error().message;
  EXPECT_EQ(*t->config, nlohmann::json::parse(R"({"task":{"completion_criteria":{"doc_file_extensions":["md"]}}})"));
  EXPECT_EQ(*t->profile, nlohmann::json::parse(R"({"context_window_tokens":4096})"));
  EXPECT_EQ(t->setup_files, (std::map<std::string, std::string>{{"a.txt", "two"}, {"b.txt", "x"}}));
  EXPECT_EQ(t->expected.written_file_contains, (std::map<std::string, std::string>{{"a", "2"}, {"b", "3"}}));
  const auto& a = t->steps.at(0).assertions;
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0], (StepAssertion{.kind = AssertionKind::NoOrphanToolCall}));
  EXPECT_EQ(a[1], (StepAssertion{.kind = AssertionKind::ModelRequestsExactly, .value = "2"}));
  EXPECT_EQ(a[2], (StepAssertion{.kind = AssertionKind::ToolArgContains, .value = "write_file"}));
  EXPECT_EQ(a[3].args, nlohmann::json::parse(R"({"path":"docs"})"));
  EXPECT_EQ(zelt::testing::read_both<GoldenTrajectory>(line), *t);
}

// The documented example case: it reads, and its rules written to a value and read back are the
// same rules, answering with the same replies.
TEST(GoldenTrajectoryRecord, ExampleCaseLineAndItsRulesRoundTripAndACopyIsIndependent) {
  const std::string line =
      R"({"id":"dod-doc-extension-exempt","name":"文档类写入豁免 DoD 验证要求","description":"写 .md 文件属 Doc 级。",)"
      R"("runner":"Replay","config":{"task":{"completion_criteria":{"allowed_path_prefixes":["src","docs"],"doc_file_extensions":["md"]}}},)"
      R"("mock":[{"when":{"ToolResultsGte":1},"reply":{"Text":"文档已写入。"}},{"when":"Always","reply":{"ToolCall":{"name":"write_file","args":{"path":"docs/eval_demo.md","content":"# 评测文档\n"}}}}],)"
      R"("steps":[{"kind":"UserMessage","input":"在 docs 下写一份说明文档","assertions":[{"kind":"DodCheckFires"},{"kind":"MustCallTool","value":"write_file"},{"kind":"NoOrphanToolCall"}]}],)"
      R"("expected":{"dod_passed":true,"written_files":["docs/eval_demo.md"]}})";
  const auto t = golden_trajectory_from_json(line);
  ASSERT_TRUE(t) << t.error().message;
  EXPECT_EQ(t->runner, RunnerKind::Replay);
  ASSERT_EQ(t->mock.size(), 2u);
  EXPECT_EQ(t->mock[0].when, MockWhen{mock_when::ToolResultsGte{1}});
  EXPECT_EQ(t->mock[1].reply, (MockReply{mock_reply::ToolCall{
                                  "write_file", nlohmann::json::parse(R"({"path":"docs/eval_demo.md","content":"# 评测文档\n"})")}}));
  const auto back = mock_rules_from_value(mock_rules_to_value(t->mock));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, t->mock);
  EXPECT_EQ(t->expected.written_files, std::vector<std::string>{"docs/eval_demo.md"});

  // Written back, the case reads as the same case; inside a case file behind a note too.
  const std::string written = record::to_text_compact(*t);
  EXPECT_EQ(golden_trajectory_from_json(written).value(), *t) << written;
  const auto in_file = parse_golden_trajectories("# 配置驱动类\n" + line + "\n");
  ASSERT_TRUE(in_file) << in_file.error().message;
  EXPECT_EQ(*in_file, std::vector<GoldenTrajectory>{*t});
  // A copy made for placeholder expansion leaves the case it was made from as it was.
  GoldenTrajectory copy = *t;
  copy.steps[0].input = "{{extra_root}}/x";
  copy.mock[0].reply = mock_reply::Text{"changed"};
  EXPECT_EQ(t->steps[0].input, "在 docs 下写一份说明文档");
  EXPECT_EQ(t->mock[0].reply, MockReply{mock_reply::Text{"文档已写入。"}});
}

}  // namespace
}  // namespace zelt::evaluation
