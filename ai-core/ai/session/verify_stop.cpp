#include "ai/session/verify_stop.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ai/session/remote_progress.hpp"
#include "ai/session/reviewer.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/turn_loop.hpp"

namespace zelt::session {

std::string_view verify_phase_label(VerifyPhase phase) {
  switch (phase) {
    case VerifyPhase::Test: return "测试";
    case VerifyPhase::App: return "运行 smoke";
    case VerifyPhase::Static: break;
  }
  return "静态检查";
}

std::string default_verify_config_error() { return "验证配置错误"; }

void stop_verify_autofix(Session& session, std::string_view headline, std::string_view reason) {
  session.reviewer.repair_stopped = true;
  emit_turn_status(session, "⏹ Verify 已停止自动修复");
  show_check_notice(session, fmt::format("⏹ {}\n已停止自动修复（{}）。请人工决定：继续修复、回滚检查点，或调整 pelora-verify.toml。",
                                         headline, reason));
  send_progress_note(session, "🔍", headline);
}

std::optional<std::string> run_turn_verification(Session& session) {
  if (session.turn_tracking.evidence.written_files.empty() || session.reviewer.repair_stopped) return std::nullopt;
  auto run = services_of(session).run_verification_stages(session);
  if (!run) return std::nullopt;
  apply_verify_results(session, run->results);
  record_passed_stages(session, run->results);
  if (run->stop) {
    stop_verify_autofix(session, run->stop->first, run->stop->second);
    return std::nullopt;
  }
  return std::move(run->repair_prompt);
}

void apply_verify_results(Session& session, std::span<const VerifyStageResult> results) {
  auto& tracking = session.turn_tracking;
  auto& evidence = tracking.evidence;
  for (const auto& result : results) {
    if (result.exit_code) tracking.last_exit_code = static_cast<std::uint32_t>(*result.exit_code);
    switch (result.phase) {
      case VerifyPhase::Static:
        tracking.diagnostics_checked = true;
        if (result.status == VerifyStatus::Passed) {
          evidence.diagnostics_error_count = 0;
          evidence.diagnostics_counts.reset();
          evidence.unavailable_reason.reset();
        } else if (result.status != VerifyStatus::Skipped) {
          evidence.diagnostics_error_count = std::max<std::uint64_t>(evidence.diagnostics_error_count, 1);
        }
        break;
      case VerifyPhase::Test:
        evidence.tests_ran = true;
        evidence.tests_passed = result.status == VerifyStatus::Passed;
        evidence.tests_stale = false;
        break;
      case VerifyPhase::App:
        evidence.smoke_ok = result.status == VerifyStatus::Passed;
        break;
    }
  }
}

void record_passed_stages(Session& session, std::span<const VerifyStageResult> results) {
  if (!session.execution_plan) return;
  auto& plan = *session.execution_plan;
  const auto step = std::find_if(plan.steps.begin(), plan.steps.end(), [](const tasks::PlanStep& s) {
    return std::holds_alternative<tasks::step_status::InProgress>(s.status);
  });
  if (step == plan.steps.end()) return;
  for (const auto& result : results) {
    if (result.status != VerifyStatus::Passed) continue;
    tasks::PlanEvidence evidence;
    evidence.kind = std::string(verify_phase_name(result.phase));
    evidence.summary = fmt::format("Verify {} 通过（exit 0）", verify_phase_label(result.phase));
    evidence.command = result.command;
    evidence.exit_code = result.exit_code;
    plan.evidence[step->step_id].push_back(std::move(evidence));
  }
}

CheckCommand check_command(std::string program, std::span<const std::string_view> args, std::string_view label) {
  CheckCommand command{std::move(program), {}, std::string(label)};
  command.args.reserve(args.size());
  for (auto arg : args) command.args.emplace_back(arg);
  return command;
}

CheckCommand check_command(std::string_view program, std::span<const std::string_view> args, std::string_view label) {
  return check_command(std::string(program), args, label);
}

std::vector<StepAcceptance> acceptance_from_plan_steps(std::span<const tasks::PlanStep> steps) {
  std::vector<StepAcceptance> criteria;
  criteria.reserve(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& tool = steps[i].expected_tool;
    const bool command = tool && (*tool == "get_diagnostics" || *tool == "run_project_tests");
    criteria.push_back({fmt::format("S{}", i + 1), steps[i].description, command ? "command" : "manual", std::nullopt});
  }
  return criteria;
}

}  // namespace zelt::session
