// The enumerations of golden trajectories: how a case is run, the kinds of its steps and of the
// assertions checked after a step, and the condition under which a rule of the mock model answers.
// The trajectory records, their case sets and the runners are built on these words.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "base/record/record.hpp"

namespace zelt::evaluation {

enum class RunnerKind : std::uint8_t { Simulated, Replay, Real, Dag };
constexpr auto record_words(record::of<RunnerKind>) {
  return record::words<RunnerKind>("TrajectoryRunner", "Simulated", "Replay", "Real", "Dag");
}

enum class StepKind : std::uint8_t {
  UserMessage,
  ToolResult,
  SteerIntervention,
  ApprovePlan,
  RejectPending,
  Abort,
  CancelDuringTurn,
  Restart,
};
constexpr auto record_words(record::of<StepKind>) {
  return record::words<StepKind>("TrajectoryStepKind", "UserMessage", "ToolResult", "SteerIntervention", "ApprovePlan",
                                 "RejectPending", "Abort", "CancelDuringTurn", "Restart");
}

// What an assertion checks; its operand is a field of the assertion beside the kind.
enum class AssertionKind : std::uint8_t {
  MustCallTool,
  MustNotCallTool,
  ResponseContains,
  FinalAssistantTextExcludes,
  PlanGateBlocks,
  DodCheckFires,
  DagNodeRetried,
  PlanGateDoesNotBlock,
  ToolResultContains,
  ToolResultExcludes,
  RequestContains,
  RequestExcludes,
  ModelRequestsAtMost,
  ModelRequestsExactly,
  ToolArgContains,
  ToolArgExcludes,
  NoOrphanToolCall,
  NoPendingTools,
  FileNotWritten,
  ToolCallsAtMost,
  TurnErrorContains,
  VaultEntryCount,
  VaultNoteContains,
  AssistantTextContains,
};
constexpr auto record_words(record::of<AssertionKind>) {
  return record::words<AssertionKind>(
      "StepAssertionKind", "MustCallTool", "MustNotCallTool", "ResponseContains", "FinalAssistantTextExcludes",
      "PlanGateBlocks", "DodCheckFires", "DagNodeRetried", "PlanGateDoesNotBlock", "ToolResultContains",
      "ToolResultExcludes", "RequestContains", "RequestExcludes", "ModelRequestsAtMost", "ModelRequestsExactly",
      "ToolArgContains", "ToolArgExcludes", "NoOrphanToolCall", "NoPendingTools", "FileNotWritten", "ToolCallsAtMost",
      "TurnErrorContains", "VaultEntryCount", "VaultNoteContains", "AssistantTextContains");
}

namespace mock_when {
struct Always {
  bool operator==(const Always&) const = default;
};
struct Contains {  // the request's text contains this
  std::string text;
  bool operator==(const Contains&) const = default;
};
struct ToolCalled {  // the conversation holds a call of this tool
  std::string name;
  bool operator==(const ToolCalled&) const = default;
};
struct ToolResultsGte {  // at least this many tool results so far
  std::uint64_t count = 0;
  bool operator==(const ToolResultsGte&) const = default;
};
struct RequestIndexGte {  // the model request's index, from 0, is at least this
  std::uint64_t index = 0;
  bool operator==(const RequestIndexGte&) const = default;
};
}  // namespace mock_when

// When a mock rule answers: "Always" as a bare word; the others as one-key objects holding their
// text or their non-negative count ({"Contains": "deploy"}, {"ToolResultsGte": 3}).
struct MockWhen : std::variant<mock_when::Always, mock_when::Contains, mock_when::ToolCalled, mock_when::ToolResultsGte,
                               mock_when::RequestIndexGte> {
  using variant::variant;
};
constexpr auto record_variants(record::of<MockWhen>) {
  namespace m = mock_when;
  return record::external<MockWhen>("MockWhen", record::alt<m::Always>("Always"),
                                    record::alt<m::Contains>("Contains", &m::Contains::text),
                                    record::alt<m::ToolCalled>("ToolCalled", &m::ToolCalled::name),
                                    record::alt<m::ToolResultsGte>("ToolResultsGte", &m::ToolResultsGte::count),
                                    record::alt<m::RequestIndexGte>("RequestIndexGte", &m::RequestIndexGte::index));
}

}  // namespace zelt::evaluation
