// The words of a verification run's phases and outcomes, the result of one phase and the whole
// run. The run's record is the form its `report.json` takes: `phases`, `started_at` (the time the
// run was assembled) and `verified`; it is only ever written, as a JSON value.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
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
  // The whole captured output, secrets masked; it goes to the phase's log file only, never into
  // the report (it has no key).
  std::string output;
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

// A run: one result per phase that ran, in run order; the Unix time in seconds at which the
// result was assembled after the last phase; the verdict.
struct VerifyRun {
  std::vector<VerifyPhaseResult> phases;
  std::int64_t finished_at = 0;
  bool passed = false;
  bool operator==(const VerifyRun&) const = default;
};
constexpr auto record_fields(record::of<VerifyRun>) {
  using R = VerifyRun;
  using record::field;
  // The report has always called the assembly time `started_at`.
  return record::describe<R>("VerifyRun", field("phases", &R::phases), field("started_at", &R::finished_at),
                             field("verified", &R::passed));
}

// The word of a phase ("static", "test", "app") and of a status ("passed", …).
std::string_view verify_phase_name(VerifyPhase phase);
std::string_view verify_status_name(VerifyStatus status);

// The labels the texts show: "静态检查", "测试", "运行 smoke".
std::string_view verify_phase_label(VerifyPhase phase);

// `failed`, `timeout`, `cancelled` and `config_error` fail; `skipped` neither passes nor fails.
bool is_failing_status(VerifyStatus status);

// An exit code as the texts and logs write it: "Some(<n>)", or "None" without one.
std::string exit_code_text(std::optional<std::int32_t> exit_code);

// The verdict over the results: at least one passed, no required one failing, and either none
// required or at least one required passed.
bool verify_phases_passed(std::span<const VerifyPhaseResult> phases);

}  // namespace zelt::verify_loop
