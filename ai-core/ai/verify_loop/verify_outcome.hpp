// A verify run in words and the decision it leads to: the one-line summary for the user, the
// feedback for the model (the failing phase with its command, exit code, failing tests,
// fingerprint, log, artifacts and output tail), and whether the automatic repair feeds the
// failure back or stops (`max_attempts`, `same_failure_stop`). Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ai/verify_loop/verify_config.hpp"
#include "ai/verify_loop/verify_phase_result.hpp"

namespace zelt::verify_loop {

inline constexpr std::size_t kFeedbackArtifactLimit = 20;

// The verification state of the session's current user turn.
struct VerifyTurnState {
  // The fingerprint of the previous failing verification in this turn.
  std::optional<std::string> last_fingerprint;
  // The turn number the state belongs to.
  std::uint64_t turn = 0;
  // Verifications that produced at least one phase result (saturating).
  std::uint32_t attempts = 0;
  // Consecutive verifications with the same fingerprint (saturating).
  std::uint32_t same_failure_count = 0;
  // The turn's verification passed: nothing more is verified in this turn.
  bool finished = false;
  bool operator==(const VerifyTurnState&) const = default;
};

// The verdict of one verify round. The numbers are fixed: the loop and its reports use them.
enum class VerifyOutcome : std::uint8_t {
  Passed = 0,
  NothingRan = 1,  // the run has no stages; nothing to judge
  Retry = 2,
  SameFailure = 3,
  AttemptsExhausted = 4,
  ConfigError = 5,
  Cancelled = 6,
};

// "✅"/"❌"/"⏭"/"⏱"/"⏹"/"⚙️" by status.
std::string_view verify_status_icon(VerifyStatus status);

// "Verify 通过…：…", "Verify 未通过：{label} 失败（exit=…）；…" or "Verify 未运行/未判定：…", over one
// "{icon} {label} {status}（{ms} ms）" per phase joined by " · ".
std::string summarize_verify_run(const VerifyRun& run);

// The first required failing phase, else the first failing one, else none.
const VerifyPhaseResult* first_failing_phase(const VerifyRun& run);

// What goes back to the model about the run (see the .cpp for the pieces).
std::string verify_feedback_text(const VerifyRun& run);

// Updates `state` with the run and decides; a run without results leaves the state alone.
VerifyOutcome decide_verify_outcome(VerifyTurnState& state, const VerifyRun& run, const VerifyConfig& config);

}  // namespace zelt::verify_loop
