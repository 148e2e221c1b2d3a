#include "ai/session/process_settings.hpp"

#include <algorithm>
#include <mutex>

namespace zelt::session {

namespace {

struct Slots {
  std::mutex mu;
  InboxLimits inbox;         // guarded by mu
  CorrectionSlot correction;  // guarded by mu
};

Slots& slots() {
  static Slots instance;
  return instance;
}

}  // namespace

void set_inbox_limits(const InboxLimits& limits) {
  std::lock_guard lock(slots().mu);
  slots().inbox = limits;
}

InboxLimits inbox_limits() {
  std::lock_guard lock(slots().mu);
  return slots().inbox;
}

void set_correction_settings(bool enabled, std::uint64_t merge_gap_ms) {
  std::lock_guard lock(slots().mu);
  slots().correction = {enabled, merge_gap_ms};
}

CorrectionSlot correction_settings() {
  std::lock_guard lock(slots().mu);
  return slots().correction;
}

InboxLimits inbox_limits_of(const config::AiConfig& config) {
  const auto& task = config.task;
  return InboxLimits{
      .max_pending = std::max<std::uint64_t>(task.inbox_max_pending, 1),
      .max_per_source = std::max<std::uint64_t>(task.inbox_max_per_source, 1),
      .max_text_chars = kInboxMaxTextChars,
      .lease_secs = std::max<std::uint64_t>(task.inbox_lease_secs, 1),
      .retention_days = task.inbox_retention_days,
  };
}

void publish_process_settings(const config::AiConfig& config) {
  const InboxLimits limits = inbox_limits_of(config);
  std::lock_guard lock(slots().mu);
  slots().inbox = limits;
  slots().correction = {config.correction.enabled, config.correction.merge_gap_ms};
}

}  // namespace zelt::session
