// The correction check of incoming messages under a short time budget: the model is asked on a
// thread of its own whether the second message only corrects the first, and the caller waits at
// most a moment for the answer, so that a slow model makes the check undecided rather than
// delaying the message. The thread is not joined; it works on its own copies and its late answer
// finds nobody waiting and is dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "ai/provider/routing/correction_classifier.hpp"

namespace zelt::provider {

struct CorrectionJudgement {
  // 0: not a correction, 1: a correction, 2: undecided (the confidence then means nothing).
  std::uint8_t verdict = 2;
  float confidence = 0.0f;
  bool operator==(const CorrectionJudgement&) const = default;
};

inline constexpr std::chrono::milliseconds kCorrectionWait{400};

// Undecided at once when either message is blank; otherwise the model's verdict when it comes
// within `wait`, else undecided (also for a failed request or an unreadable answer).
CorrectionJudgement judge_correction_with_timeout(const config::AiConfig& config, std::string_view first,
                                                  std::string_view second,
                                                  CorrectionCompletion complete = failover_correction_completion(),
                                                  std::chrono::milliseconds wait = kCorrectionWait);

}  // namespace zelt::provider
