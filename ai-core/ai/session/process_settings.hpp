// The process-wide settings that every session construction and every configuration reload
// publishes for the parts that run outside any session: the durable inbox's limits and the
// ingress correction's settings. Both slots sit under one lock; the last writer wins and readers
// copy a whole record out. Any thread.
#pragma once

#include <cstdint>

#include "ai/config/ai_config.hpp"

namespace zelt::session {

struct InboxLimits {
  std::uint64_t max_pending = 0;
  std::uint64_t max_per_source = 0;
  std::uint64_t max_text_chars = 0;
  std::uint64_t lease_secs = 0;
  std::uint64_t retention_days = 0;
  bool operator==(const InboxLimits&) const = default;
};

struct CorrectionSlot {
  bool enabled = false;
  std::uint64_t merge_gap_ms = 0;
  bool operator==(const CorrectionSlot&) const = default;
};

// The longest message body the inbox takes, in characters.
inline constexpr std::uint64_t kInboxMaxTextChars = 200000;

void set_inbox_limits(const InboxLimits& limits);
InboxLimits inbox_limits();
void set_correction_settings(bool enabled, std::uint64_t merge_gap_ms);
CorrectionSlot correction_settings();

// The inbox limits of `config`: pending entries, entries per source and the lease floored at 1,
// the body limit kInboxMaxTextChars, the retention as configured (0 allowed).
InboxLimits inbox_limits_of(const config::AiConfig& config);

// Publishes both slots from `config`, under the one lock.
void publish_process_settings(const config::AiConfig& config);

}  // namespace zelt::session
