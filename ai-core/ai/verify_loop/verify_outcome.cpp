#include "ai/verify_loop/verify_outcome.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace zelt::verify_loop {

namespace {

void saturating_increment(std::uint32_t& count) {
  if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
}

std::string phase_lines(const VerifyRun& run) {
  std::string text;
  for (const auto& phase : run.phases) {
    if (!text.empty()) text += " · ";
    text += fmt::format("{} {} {}（{} ms）", verify_status_icon(phase.status), verify_phase_label(phase.phase),
                        verify_status_name(phase.status), phase.duration_ms);
  }
  return text;
}

void append_list(std::string& text, std::span<const std::string> entries) {
  for (const auto& entry : entries) text += fmt::format("  - {}\n", entry);
}

VerifyOutcome repeated_or_retry(const VerifyTurnState& state, const VerifyConfig& config, bool repeated) {
  if (repeated) return VerifyOutcome::SameFailure;
  return state.attempts < config.max_attempts ? VerifyOutcome::Retry : VerifyOutcome::AttemptsExhausted;
}

}  // namespace

std::string_view verify_status_icon(VerifyStatus status) {
  switch (status) {
    case VerifyStatus::Passed: return "✅";
    case VerifyStatus::Failed: return "❌";
    case VerifyStatus::Skipped: return "⏭";
    case VerifyStatus::Timeout: return "⏱";
    case VerifyStatus::Cancelled: return "⏹";
    case VerifyStatus::ConfigError: break;
  }
  return "⚙️";
}

const VerifyPhaseResult* first_failing_phase(const VerifyRun& run) {
  const auto& phases = run.phases;
  auto it = std::find_if(phases.begin(), phases.end(),
                         [](const VerifyPhaseResult& r) { return r.required && is_failing_status(r.status); });
  if (it == phases.end())
    it = std::find_if(phases.begin(), phases.end(), [](const VerifyPhaseResult& r) { return is_failing_status(r.status); });
  return it == phases.end() ? nullptr : &*it;
}

std::string summarize_verify_run(const VerifyRun& run) {
  const auto lines = phase_lines(run);
  if (run.passed) {
    const auto optional_failures = std::count_if(run.phases.begin(), run.phases.end(), [](const VerifyPhaseResult& r) {
      return !r.required && is_failing_status(r.status);
    });
    const auto remark =
        optional_failures == 0 ? std::string() : fmt::format("（必需阶段通过；可选阶段失败 {} 个）", optional_failures);
    return fmt::format("Verify 通过{}：{}", remark, lines);
  }
  if (const auto* failing = first_failing_phase(run))
    return fmt::format("Verify 未通过：{} 失败（exit={}）；{}", verify_phase_label(failing->phase),
                       exit_code_text(failing->exit_code), lines);
  return fmt::format("Verify 未运行/未判定：{}", lines);
}

std::string verify_feedback_text(const VerifyRun& run) {
  if (run.passed) return summarize_verify_run(run);
  const auto* failing = first_failing_phase(run);
  if (!failing) return "验证未运行或没有可执行阶段。";
  const auto& phase = *failing;
  std::string text = fmt::format("(Verify Loop) {} {} · exit={} · {} ms\n命令: {}\n", verify_phase_label(phase.phase),
                                 verify_status_name(phase.status), exit_code_text(phase.exit_code), phase.duration_ms,
                                 phase.command);
  if (!phase.failing_tests.empty()) {
    text += "失败项:\n";
    append_list(text, phase.failing_tests);
  }
  if (phase.fingerprint) text += fmt::format("fingerprint: {}\n", *phase.fingerprint);
  if (phase.log_path) text += fmt::format("日志: {}\n", *phase.log_path);
  if (!phase.artifacts.empty()) {
    text += "产物:\n";
    append_list(text, std::span(phase.artifacts).first(std::min(phase.artifacts.size(), kFeedbackArtifactLimit)));
  }
  if (!base::is_unicode_blank(phase.tail)) text += fmt::format("--- 输出尾部 ---\n{}\n", phase.tail);
  if (!phase.note.empty()) text += fmt::format("说明: {}\n", phase.note);
  return text;
}

VerifyOutcome decide_verify_outcome(VerifyTurnState& state, const VerifyRun& run, const VerifyConfig& config) {
  if (run.phases.empty()) return VerifyOutcome::NothingRan;
  saturating_increment(state.attempts);
  if (run.passed) {
    state.finished = true;
    state.same_failure_count = 0;
    return VerifyOutcome::Passed;
  }
  const auto has = [&](VerifyStatus status) {
    return std::any_of(run.phases.begin(), run.phases.end(), [&](const auto& r) { return r.status == status; });
  };
  if (has(VerifyStatus::ConfigError)) return VerifyOutcome::ConfigError;
  if (has(VerifyStatus::Cancelled)) return VerifyOutcome::Cancelled;
  const auto* failing = first_failing_phase(run);
  const std::string fingerprint = failing && failing->fingerprint ? *failing->fingerprint : std::string("unknown");
  if (state.last_fingerprint == fingerprint) {
    saturating_increment(state.same_failure_count);
    return repeated_or_retry(state, config, state.same_failure_count >= config.same_failure_stop);
  }
  state.same_failure_count = 1;
  state.last_fingerprint = fingerprint;
  return repeated_or_retry(state, config, config.same_failure_stop < 2);
}

}  // namespace zelt::verify_loop
