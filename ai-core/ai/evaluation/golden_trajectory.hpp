// A golden trajectory: one evaluation case, a scripted conversation replayed against the mock
// model (mock_reply.hpp) with the checks made after each step and the outcome the run must give.
// Case files hold one trajectory per line; the program only reads them. Reading a case runs
// nothing: its `config` and `profile` overlays are kept as read, for the replay's configuration
// only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/evaluation/mock_reply.hpp"
#include "base/error.hpp"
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

// One check made after a step: its kind, its operand as text (a tool name, a text, a path, or a
// count in decimal digits) and further operands as any JSON value (none when absent or null).
struct StepAssertion {
  AssertionKind kind = AssertionKind::MustCallTool;
  std::string value;
  std::optional<nlohmann::json> args;
  bool operator==(const StepAssertion&) const = default;
};
constexpr auto record_fields(record::of<StepAssertion>) {
  using A = StepAssertion;
  return record::describe<A>("StepAssertion", record::field("kind", &A::kind),
                             record::field("value", &A::value, record::default_value),
                             record::field("args", &A::args, record::default_value));
}

// One step of the conversation: the user's message, the steering text, or no text where the kind
// needs none; then its checks.
struct TrajectoryStep {
  StepKind kind = StepKind::UserMessage;
  std::string input;
  std::vector<StepAssertion> assertions;
  bool operator==(const TrajectoryStep&) const = default;
};
constexpr auto record_fields(record::of<TrajectoryStep>) {
  using S = TrajectoryStep;
  return record::describe<S>("TrajectoryStep", record::field("kind", &S::kind),
                             record::field("input", &S::input, record::default_value),
                             record::field("assertions", &S::assertions, record::default_value));
}

// What the whole run must give: the definition-of-done result, the files written (and texts they
// contain, by relative path) and tools the run's calls must include.
struct ExpectedOutcome {
  bool dod_passed = false;
  std::vector<std::string> written_files;
  std::map<std::string, std::string> written_file_contains;
  std::vector<std::string> tool_sequence_contains;
  bool operator==(const ExpectedOutcome&) const = default;
};
constexpr auto record_fields(record::of<ExpectedOutcome>) {
  using E = ExpectedOutcome;
  return record::describe<E>("ExpectedOutcome", record::field("dod_passed", &E::dod_passed),
                             record::field("written_files", &E::written_files, record::default_value),
                             record::field("written_file_contains", &E::written_file_contains, record::default_value),
                             record::field("tool_sequence_contains", &E::tool_sequence_contains, record::default_value));
}

struct GoldenTrajectory {
  std::string id;
  std::string name;
  std::string description;
  std::vector<TrajectoryStep> steps;
  RunnerKind runner = RunnerKind::Simulated;
  std::optional<std::string> agent;    // a built-in agent that runs the case
  std::vector<std::string> platforms;  // operating-system words; empty: every platform
  std::vector<MockRule> mock;
  std::optional<nlohmann::json> config;   // overlay merged into the replay's AI configuration
  std::optional<nlohmann::json> profile;  // fields merged into the mock endpoint's API profile
  std::map<std::string, std::string> setup_files;  // relative path → content, written before the run
  bool allow_delegation = false;
  std::map<std::string, std::string> http_fixture;
  bool browser_mock = false;
  ExpectedOutcome expected;
  bool operator==(const GoldenTrajectory&) const = default;
};
constexpr auto record_fields(record::of<GoldenTrajectory>) {
  using G = GoldenTrajectory;
  constexpr auto d = record::default_value;
  return record::describe<G>(
      "GoldenTrajectory", record::field("id", &G::id), record::field("name", &G::name),
      record::field("description", &G::description), record::field("steps", &G::steps),
      record::field("runner", &G::runner, d), record::field("agent", &G::agent, d),
      record::field("platforms", &G::platforms, d), record::field("mock", &G::mock, d),
      record::field("config", &G::config, d), record::field("profile", &G::profile, d),
      record::field("setup_files", &G::setup_files, d), record::field("allow_delegation", &G::allow_delegation, d),
      record::field("http_fixture", &G::http_fixture, d), record::field("browser_mock", &G::browser_mock, d),
      record::field("expected", &G::expected));
}

// Reads one case from the text of one line of a case file: the trajectory, then only white space.
Result<GoldenTrajectory> golden_trajectory_from_json(std::string_view line);

// Reads a case file's text: one case per line (LF or CR LF), each line trimmed; blank lines and
// lines starting with "#" are notes. Lines are counted from 1, notes included; the first line that
// does not read fails the whole file with "第 {n} 行解析失败: {error}".
Result<std::vector<GoldenTrajectory>> parse_golden_trajectories(std::string_view text);

}  // namespace zelt::evaluation
