// The session's side of the verification loop: after a turn that wrote to the project the
// response step runs the project's verification stages (static checks, tests, an app smoke run;
// the runner is the evaluation subsystem's) and feeds failures back to the model up to a limit.
// Here: stopping that automatic repair with its notice, carrying stage results into the turn's
// account and the plan's evidence, the check-command record and the acceptance criteria derived
// from plan steps. The project's verification file is read by evaluation's
// `read_verify_manifest` (verify_manifest.hpp). Session thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/tasks/plan_step.hpp"
#include "ai/verify_loop/verify_phase_result.hpp"

namespace zelt::session {

struct Session;

using verify_loop::verify_phase_name;
using verify_loop::VerifyPhase;
using verify_loop::VerifyStatus;

// The labels "静态检查", "测试", "运行 smoke".
std::string_view verify_phase_label(VerifyPhase phase);

// One stage's result as the verification runner reports it.
struct VerifyStageResult {
  std::string command;
  std::optional<std::int32_t> exit_code;
  VerifyPhase phase = VerifyPhase::Static;
  VerifyStatus status = VerifyStatus::Skipped;
};

// What one run of the verification stages gives the response step: the stage results, and
// either the text that sends a failure back to the model for repair or the stop of the automatic
// repair (its headline and reason). The runner decides both, within its own attempt limit.
struct VerifyRun {
  std::vector<VerifyStageResult> results;
  std::optional<std::string> repair_prompt;
  std::optional<std::pair<std::string, std::string>> stop;
};

// The response step's verification when a reply ends a turn that wrote files and whose repair
// was not stopped: the stages run (SessionServices::run_verification_stages), their results go
// into the turn's account and the plan's evidence, a stop stops the repair; the prompt that sends
// the model back to repair, or none.
std::optional<std::string> run_turn_verification(Session& session);

// The reason when the verification configuration fails without a text of its own.
std::string default_verify_config_error();

// Stops automatic repair for the turn: the repair-stopped flag, the status line, the notice
// naming `headline` and `reason`, and the progress note "🔍 {headline}".
void stop_verify_autofix(Session& session, std::string_view headline, std::string_view reason);

// Each result in order into the turn's account (turn_tracking.hpp).
void apply_verify_results(Session& session, std::span<const VerifyStageResult> results);

// Evidence "Verify {label} 通过（exit 0）" on the first step in progress for each passed stage.
void record_passed_stages(Session& session, std::span<const VerifyStageResult> results);

// A check the developer tools report under `label`.
struct CheckCommand {
  std::string program;
  std::vector<std::string> args;
  std::string label;
  bool operator==(const CheckCommand&) const = default;
};
CheckCommand check_command(std::string_view program, std::span<const std::string_view> args, std::string_view label);
CheckCommand check_command(std::string program, std::span<const std::string_view> args, std::string_view label);

// An acceptance criterion derived from a plan step.
struct StepAcceptance {
  std::string id;
  std::string description;
  // "command" or "manual".
  std::string evidence_kind;
  std::optional<std::string> detail;
  bool operator==(const StepAcceptance&) const = default;
};
// "S{n}" for step n with its description; "command" evidence for steps that expect
// `get_diagnostics` or `run_project_tests`, else "manual".
std::vector<StepAcceptance> acceptance_from_plan_steps(std::span<const tasks::PlanStep> steps);

}  // namespace zelt::session
