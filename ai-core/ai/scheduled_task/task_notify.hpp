// The announcements of a finished task run on the task's channels: the status-bar note that the
// caller shows, the log line, and the Telegram, Discord and e-mail entries queued in the
// notification outbox (which delivers, retries and escalates them). A run that waits for an
// approval announces nothing. Nothing here fails the run or changes its result.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ai/config/ai_config.hpp"
#include "ai/tasks/ai_task.hpp"
#include "ai/tasks/task_budget_usage.hpp"
#include "ai/tasks/task_result.hpp"

namespace zelt::scheduled_task {

// The recorder of a finished run's report sent to a Telegram chat in that chat's team room
// (`source` "telegram:{chat id}", `text` the report as queued: title, blank line, body). The team
// rooms install it at start-up; without it nothing is recorded, as in a build without team rooms.
// Any thread.
using TaskResultRoomRecorder =
    std::function<void(const config::AiConfig& config, std::string_view source, std::string_view text)>;
void install_task_result_room_recorder(TaskResultRoomRecorder recorder);

// Walks the task's `notify` channels in order and gives the status-bar note (the last status-bar
// channel's), nothing when there is none or the run waits for an approval. A channel that lacks
// its configuration (for e-mail: SMTP settings that fail their check, or a notify target without
// "@") is skipped with a WARN line; the others still run. `enqueue` is the outbox's
// queue (tasks::enqueue_notification in the running system). A Telegram report that was queued
// goes to the installed result recorder too.
std::optional<std::string> notify_task_finished(const tasks::AiTask& task, const config::AiConfig& config,
                                                const tasks::TaskResult& result,
                                                const tasks::NotificationEnqueue& enqueue);

}  // namespace zelt::scheduled_task
