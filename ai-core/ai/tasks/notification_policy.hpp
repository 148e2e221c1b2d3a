// How a task's notifications are delivered: whether they wait for an acknowledgement, when an
// unacknowledged one is escalated and to which channels, and how often delivery is tried.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ai/tasks/task_enums.hpp"
#include "ai/tasks/task_keys.hpp"
#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::tasks {

struct NotificationPolicy {
  bool ack_required = false;
  std::uint64_t escalate_after_secs = 0;  // 0: never escalated
  std::vector<NotifyChannel> escalate_to;
  std::uint32_t max_attempts = 5;
  bool operator==(const NotificationPolicy&) const = default;
};
constexpr auto record_fields(record::of<NotificationPolicy>) {
  using P = NotificationPolicy;
  return record::describe<P>("NotificationPolicy", record::defaults, record::field("ack_required", &P::ack_required),
                             record::field("escalate_after_secs", &P::escalate_after_secs),
                             record::field("escalate_to", &P::escalate_to),
                             record::field("max_attempts", &P::max_attempts));
}
ZELT_RECORD_CODEC_DECLARE(NotificationPolicy);
static_assert(same_keys(record::declared_keys<NotificationPolicy>(), kNotificationPolicyKeys));

// "notify_policy 无效: {error}": the answer to a `notify_policy` argument that does not read as a
// policy, with the reading error's own message.
std::string notify_policy_error_text(const Error& reading);

}  // namespace zelt::tasks
