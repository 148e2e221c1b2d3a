#include "ai/session/verify_stop.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ai/permissions/permission_category.hpp"
#include "ai/session/remote_progress.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/turn_loop.hpp"
#include "ai/session/turn_tracking.hpp"
#include "ai/verify_loop/verify_config.hpp"
#include "ai/verify_loop/verify_report.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

constexpr std::string_view kTarget = "ai.verify";

using verify_loop::VerifyConfig;
using verify_loop::VerifyOutcome;

// Why no phase may run for this session, or none.
std::optional<std::string> verify_refusal(const Session& session) {
  if (!session.written_verification_files.empty())
    return fmt::format("⚠️ Verify 未运行：本会话写入过验证配置文件 {}，其中的命令不会未经确认自动执行；请检查该文件后自行运行验证。",
                       session.written_verification_files.front());
  if (!permissions::permission_set_has(session.config.permissions, "shell", &session.permission_grants))
    return std::string(
        "⚠️ Verify 未运行：当前权限不允许执行 shell 命令（permissions.system.shell 未开启），验证命令不会自动执行。");
  return std::nullopt;
}

// Leaves out the phases whose evidence is still fresh in this turn; whether a left-out one was
// required.
bool leave_out_fresh_phases(const Session& session, VerifyConfig& config) {
  const auto& tracking = session.turn_tracking;
  const auto& evidence = tracking.evidence;
  bool required = false;
  if (config.static_command && tracking.diagnostics_checked && evidence.diagnostics_error_count == 0) {
    required = required || config.static_command->required;
    config.static_command.reset();
  }
  if (config.test_command && evidence.tests_ran && evidence.tests_passed && !evidence.tests_stale) {
    required = required || config.test_command->required;
    config.test_command.reset();
  }
  return required;
}

}  // namespace

std::string default_verify_config_error() { return "验证配置错误"; }

void stop_verify_autofix(Session& session, std::string_view summary, std::string_view reason) {
  session.reviewer.repair_stopped = true;
  emit_turn_status(session, "⏹ Verify 已停止自动修复");
  show_check_notice(session, fmt::format("⏹ {}\n已停止自动修复（{}）。请人工决定：继续修复、回滚检查点，或调整 pelora-verify.toml。",
                                         summary, reason));
  send_progress_note(session, "🔍", summary);
}

std::optional<std::string> run_turn_verification(Session& session, const ReviewEscalation& escalate) {
  if (session.turn_tracking.evidence.written_files.empty() || session.reviewer.repair_stopped) return std::nullopt;
  if (written_files_verification_need(session) < verify::WriteLevel::Script) return std::nullopt;
  const auto root = project_folder(session);
  if (!root) return std::nullopt;

  // 1. The state belongs to this user turn; a passed verification ends the turn's verifying.
  auto& state = session.verify_turn;
  const std::uint64_t turn = session.conversation.turn_count;
  if (state.turn != turn) {
    state = {};
    state.turn = turn;
  }
  if (state.finished) return std::nullopt;

  // 2. A turn the user already stopped.
  const base::CancelFlag cancel = session.event_cancel ? session.event_cancel : session.turn_cancel;
  if (base::is_cancelled(cancel)) {
    show_check_notice(session, "⏹ Verify 已取消（用户中止）");
    session.reviewer.repair_stopped = true;
    return std::nullopt;
  }

  // 3.-5. The configuration, loaded afresh.
  auto loaded = verify_loop::load_verify_config(*root);
  if (!loaded) {
    log::warn(kTarget, fmt::format("配置加载失败: {}", loaded.error().message));
    show_check_notice(session, fmt::format("⚠️ Verify 配置错误：{}", loaded.error().message));
    return std::nullopt;
  }
  const VerifyConfig& config = *loaded;
  for (const auto& notice : config.notices) log::info(kTarget, notice);
  if (!config.enabled) return std::nullopt;
  if (!verify_loop::has_verify_command(config)) {
    show_check_notice(session, "⚠️ pelora-verify.toml 已启用但没有可执行命令（static/test/app），Verify Loop 未运行。");
    return std::nullopt;
  }
  if (auto refusal = verify_refusal(session)) {
    log::warn(kTarget, *refusal);
    show_check_notice(session, std::move(*refusal));
    return std::nullopt;
  }

  // 6. Fresh evidence of this turn is not checked again.
  VerifyConfig to_run = config;
  const bool left_out_required = leave_out_fresh_phases(session, to_run);
  if (!verify_loop::has_verify_command(to_run)) {
    log::info(kTarget, "本回合验证证据已新鲜，跳过 Verify Gate");
    return std::nullopt;
  }

  // 7.-10. The run, its folder and the evidence it leaves.
  emit_turn_status(session, "🔍 Verify 运行中…");
  const base::CancelFlag flag = cancel ? cancel : base::make_cancel_flag();
  VerifyRun run = services_of(session).run_verification_stages(session, *root, to_run, flag);
  if (left_out_required)
    run.passed = std::none_of(run.phases.begin(), run.phases.end(), [](const VerifyPhaseResult& r) {
      return r.required && verify_loop::is_failing_status(r.status);
    });
  if (auto written = verify_loop::write_verify_report(*root, turn, run); !written)
    log::warn(kTarget, fmt::format("验证日志写入失败: {}", written.error().message));
  apply_verify_results(session, run.phases);

  // 11. The decision.
  const auto outcome = verify_loop::decide_verify_outcome(state, run, config);
  const auto summary = verify_loop::summarize_verify_run(run);
  switch (outcome) {
    case VerifyOutcome::Passed:
      emit_turn_status(session, "✅ Verify 通过");
      show_check_notice(session, fmt::format("✅ {}", summary));
      send_progress_note(session, "🔍", summary);
      record_passed_stages(session, run.phases);
      return std::nullopt;
    case VerifyOutcome::NothingRan: return std::nullopt;
    case VerifyOutcome::Retry:
      emit_turn_status(session, "❌ Verify 失败，回灌模型修复");
      show_check_notice(session, fmt::format("❌ {}\n🔁 已回灌模型自动修复（第 {}/{} 次验证）。", summary, state.attempts,
                                             config.max_attempts));
      send_progress_note(session, "🔍", summary);
      log::info(kTarget, "验证失败，已回灌模型并继续修复");
      return verify_loop::verify_feedback_text(run) + std::string(kVerifyRetryRequest);
    case VerifyOutcome::SameFailure:
      if (auto raised = escalate(session, "verify same failure")) {
        const auto text =
            fmt::format("⬆️ 同一验证失败连续 {} 次，已升级到{}再试一次。", state.same_failure_count, *raised);
        emit_turn_status(session, text);
        show_check_notice(session, text);
        send_progress_note(session, "🔍", text);
        log::info(kTarget, "验证失败，已回灌模型并继续修复");
        return verify_loop::verify_feedback_text(run) + std::string(kVerifyEscalatedRequest);
      }
      stop_verify_autofix(session, summary, fmt::format("同一失败连续 {} 次", state.same_failure_count));
      return std::nullopt;
    case VerifyOutcome::AttemptsExhausted:
      stop_verify_autofix(session, summary, fmt::format("验证尝试已达上限 {}", config.max_attempts));
      return std::nullopt;
    case VerifyOutcome::ConfigError: {
      const auto* failing = verify_loop::first_failing_phase(run);
      const bool has_note = failing && !base::is_unicode_blank(failing->note);
      stop_verify_autofix(session, summary, has_note ? failing->note : default_verify_config_error());
      return std::nullopt;
    }
    case VerifyOutcome::Cancelled: stop_verify_autofix(session, summary, "用户中止"); return std::nullopt;
  }
  return std::nullopt;
}

void apply_verify_results(Session& session, std::span<const VerifyPhaseResult> results) {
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

void record_passed_stages(Session& session, std::span<const VerifyPhaseResult> results) {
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

void note_written_verification_file(Session& session, std::string_view path) {
  const auto root = project_folder(session);
  if (!root || !verify_loop::is_verification_file(*root, path)) return;
  auto& files = session.written_verification_files;
  if (std::find(files.begin(), files.end(), path) == files.end()) files.emplace_back(path);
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
