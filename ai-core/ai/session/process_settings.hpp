// The process-wide settings that every session construction and every configuration reload
// publishes for the parts that run outside any session: the durable inbox's limits and the
// correction merge's settings (inbox_settings.hpp); the last writer wins. Any thread.
#pragma once

#include "ai/config/ai_config.hpp"

namespace zelt::session {

// Publishes the inbox limits of `config` (pending entries, entries per source and the lease
// floored at 1, the body limit 200000 characters, the retention as configured, 0 allowed) and its
// correction switch and merge gap.
void publish_process_settings(const config::AiConfig& config);

}  // namespace zelt::session
