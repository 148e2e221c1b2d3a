#include "ai/provider/routing/correction_check.hpp"

#include <thread>

#include "base/utf8.hpp"

namespace zelt::provider {

CorrectionJudgement judge_correction_with_timeout(const config::AiConfig& config, std::string_view first,
                                                  std::string_view second, CorrectionCompletion complete,
                                                  std::chrono::milliseconds wait) {
  if (base::is_unicode_blank(first) || base::is_unicode_blank(second)) return {};
  auto reply = std::make_shared<CorrectionVerdictChannel>();
  CorrectionJob job{config, std::string(first), std::string(second), std::move(complete), reply};
  try {
    std::thread(run_correction_classifier, std::move(job)).detach();
  } catch (const std::system_error&) {
    return {};
  }
  auto answer = reply->receive_for(wait);
  // A late answer finds the channel closed and is dropped by the thread.
  reply->close();
  if (!answer || !*answer) return {};
  return {static_cast<std::uint8_t>((*answer)->correction ? 1 : 0), (*answer)->confidence};
}

}  // namespace zelt::provider
