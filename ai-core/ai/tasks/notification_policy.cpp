#include "ai/tasks/notification_policy.hpp"

#include <nlohmann/json.hpp>

// The readers and writers of the record of notification_policy.hpp, compiled once here for every file
// that reads or writes it.

namespace zelt::tasks {

ZELT_RECORD_CODEC_DEFINE(NotificationPolicy)

}  // namespace zelt::tasks
