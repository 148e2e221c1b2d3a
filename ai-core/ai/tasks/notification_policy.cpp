#include "ai/tasks/notification_policy.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

// The readers and writers of the record of notification_policy.hpp, compiled once here for every file
// that reads or writes it.

namespace zelt::tasks {

ZELT_RECORD_CODEC_DEFINE(NotificationPolicy)

std::string notify_policy_error_text(const Error& reading) {
  return fmt::format("notify_policy 无效: {}", reading.message);
}

}  // namespace zelt::tasks
