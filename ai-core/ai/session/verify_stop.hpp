// The session's side of the verification loop: after a model reply in a turn that changed source
// files, the response step loads the project's verification configuration afresh, runs its
// phases (SessionServices::run_verification_stages, on the session's thread, taking the turn's
// commands while it waits), writes the run folder, carries the results into the turn's evidence,
// and feeds a failure back to the model or stops the automatic repair, with every status, notice
// and remote progress note on the way. Also: the check-command record and the acceptance
// criteria derived from plan steps. Session thread.
//
// The phases run commands that project files name, without the shell tool's confirmation, and
// the model can write those files. So no phase runs when the session's permissions refuse shell
// commands, nor once the session wrote either verification file; a notice says why.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/session/reviewer.hpp"
#include "ai/tasks/plan_step.hpp"
#include "ai/verify_loop/verify_outcome.hpp"
#include "ai/verify_loop/verify_phase_result.hpp"

namespace zelt::session {

struct Session;

using verify_loop::verify_phase_label;
using verify_loop::verify_phase_name;
using verify_loop::VerifyPhase;
using verify_loop::VerifyPhaseResult;
using verify_loop::VerifyRun;
using verify_loop::VerifyStatus;

// What follows the feedback when it goes back to the model for a repair, and when it goes back
// after the routing raised the model.
inline constexpr std::string_view kVerifyRetryRequest =
    "\n\n请修复上述验证失败后继续；不要原样重复同一条命令。若确实无法修复，请说明具体阻塞原因、已完成工作与剩余风险。";
inline constexpr std::string_view kVerifyEscalatedRequest =
    "\n\n系统已自动升级模型/推理强度（每回合最多一次）。请针对同一失败换一种修复思路；若仍失败将按止损规则停止。";

// The response step's verification after a reply of a turn whose written files reach a source
// level, with a project folder known and the repair not stopped: the steps of the .cpp. Gives the
// text that goes back to the model as a user message (feedback and request), else none. The
// routing raise for a repeated failure is `escalate` (the turn's routing, at most once a turn).
std::optional<std::string> run_turn_verification(Session& session,
                                                 const ReviewEscalation& escalate = escalate_turn_routing);

// The reason when the verification configuration fails without a text of its own.
std::string default_verify_config_error();

// Stops automatic repair for the turn: the repair-stopped flag, the status line, the notice
// naming `summary` and `reason`, and the progress note "🔍 {summary}".
void stop_verify_autofix(Session& session, std::string_view summary, std::string_view reason);

// Each result in order into the turn's evidence (turn_tracking.hpp): the static check (present;
// failures cleared on a pass, raised on a failing status), the tests (ran, passed, not stale),
// the app's smoke run, and the last exit code.
void apply_verify_results(Session& session, std::span<const VerifyPhaseResult> results);

// Evidence "Verify {label} 通过（exit 0）" on the first step in progress for each passed phase.
void record_passed_stages(Session& session, std::span<const VerifyPhaseResult> results);

// Remembers a file a tool of this session wrote when it is one of the project's verification
// files (the turn account calls it for every written path).
void note_written_verification_file(Session& session, std::string_view path);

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
