// The words of a verification run's phases and outcomes, and the result of one phase as the run's
// report lists it under `phases`. The report is only ever written, as a JSON value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record/record.hpp"

namespace zelt::verify_loop {

enum class VerifyPhase : std::uint8_t { Static, Test, App };
constexpr auto record_words(record::of<VerifyPhase>) {
  return record::words<VerifyPhase>("VerifyPhase", "static", "test", "app");
}

enum class VerifyStatus : std::uint8_t { Passed, Failed, Skipped, Timeout, Cancelled, ConfigError };
constexpr auto record_words(record::of<VerifyStatus>) {
  return record::words<VerifyStatus>("VerifyStatus", "passed", "failed", "skipped", "timeout", "cancelled",
                                     "config_error");
}

// One phase of a run: the command and how it ended.
struct VerifyPhaseResult {
  VerifyPhase phase = VerifyPhase::Static;
  std::string command;
  std::optional<std::int32_t> exit_code;
  std::uint64_t duration_ms = 0;
  VerifyStatus status = VerifyStatus::Skipped;
  bool required = false;  // the phase's command is marked required
  std::optional<std::string> fingerprint;  // of the failure
  std::vector<std::string> failing_tests;
  std::string tail;  // the end of the command's output
  std::optional<std::string> log_path;  // where the whole output was saved
  std::vector<std::string> artifacts;
  std::string note;
  bool operator==(const VerifyPhaseResult&) const = default;
};
constexpr auto record_fields(record::of<VerifyPhaseResult>) {
  using R = VerifyPhaseResult;
  using record::field;
  return record::describe<R>("VerifyPhaseResult", field("phase", &R::phase), field("command", &R::command),
                             field("exit_code", &R::exit_code), field("duration_ms", &R::duration_ms),
                             field("status", &R::status), field("required", &R::required),
                             field("fingerprint", &R::fingerprint), field("failing_tests", &R::failing_tests),
                             field("tail", &R::tail), field("log_path", &R::log_path),
                             field("artifacts", &R::artifacts), field("note", &R::note));
}

// The word of a phase ("static", "test", "app").
std::string_view verify_phase_name(VerifyPhase phase);

}  // namespace zelt::verify_loop
