#include "ai/session/process_settings.hpp"

#include <algorithm>
#include <cstdint>

#include "ai/inbox/inbox_settings.hpp"

namespace zelt::session {

namespace {

// The longest message body the inbox takes, in characters.
constexpr std::uint64_t kInboxMaxTextChars = 200000;

}  // namespace

void publish_process_settings(const config::AiConfig& config) {
  const auto& task = config.task;
  inbox::set_inbox_limits(
      inbox::InboxLimits{
          .max_pending = std::max<std::uint64_t>(task.inbox_max_pending, 1),
          .max_per_source = std::max<std::uint64_t>(task.inbox_max_per_source, 1),
          .max_text_chars = kInboxMaxTextChars,
          .lease_secs = std::max<std::uint64_t>(task.inbox_lease_secs, 1),
      },
      task.inbox_retention_days);
  inbox::set_correction_merge_settings(config.correction.enabled, config.correction.merge_gap_ms);
}

}  // namespace zelt::session
