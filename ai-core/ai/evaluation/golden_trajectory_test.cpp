// The enumerations of golden trajectories against their stored words, and the mock rule's
// condition, whose variants other than "Always" carry a text or a count.
#include "ai/evaluation/golden_trajectory.hpp"

#include <gtest/gtest.h>

#include "base/testing/enumeration_words.hpp"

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

}  // namespace
}  // namespace zelt::evaluation
