#include "ai/verify_loop/verify_phase_result.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace zelt::verify_loop {

std::string_view verify_phase_name(VerifyPhase phase) { return record::word(phase); }

std::string_view verify_status_name(VerifyStatus status) { return record::word(status); }

std::string_view verify_phase_label(VerifyPhase phase) {
  switch (phase) {
    case VerifyPhase::Test: return "测试";
    case VerifyPhase::App: return "运行 smoke";
    case VerifyPhase::Static: break;
  }
  return "静态检查";
}

bool is_failing_status(VerifyStatus status) {
  switch (status) {
    case VerifyStatus::Failed:
    case VerifyStatus::Timeout:
    case VerifyStatus::Cancelled:
    case VerifyStatus::ConfigError: return true;
    case VerifyStatus::Passed:
    case VerifyStatus::Skipped: break;
  }
  return false;
}

std::string exit_code_text(std::optional<std::int32_t> exit_code) {
  return exit_code ? fmt::format("Some({})", *exit_code) : std::string("None");
}

bool verify_phases_passed(std::span<const VerifyPhaseResult> phases) {
  const auto passed = [](const VerifyPhaseResult& r) { return r.status == VerifyStatus::Passed; };
  const bool any_passed = std::any_of(phases.begin(), phases.end(), passed);
  const bool required_failing = std::any_of(phases.begin(), phases.end(), [](const VerifyPhaseResult& r) {
    return r.required && is_failing_status(r.status);
  });
  const bool any_required = std::any_of(phases.begin(), phases.end(), [](const auto& r) { return r.required; });
  const bool required_passed =
      std::any_of(phases.begin(), phases.end(), [&](const VerifyPhaseResult& r) { return r.required && passed(r); });
  return any_passed && !required_failing && (!any_required || required_passed);
}

}  // namespace zelt::verify_loop
