// The model's task tools behind `automation`: `schedule_ai_task` creates a scheduled task (or, on
// request, a draft of one) from the call's arguments, and `manage_ai_task` switches, pauses,
// resumes, deletes, starts, cancels or preempts one stored task or drops its checkpoint. Changes
// reach a running scheduler at its next poll (15 seconds at most) or through its wake. Bodies run
// on the tool call's thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/tasks/task_enums.hpp"
#include "base/error.hpp"

namespace zelt::config {
struct AiConfig;
}

namespace zelt::scheduled_task {

// A channel name as people write it (trimmed, ASCII letters in any case): status, statusbar,
// status_bar, log, tg, telegram, discord, mail, email; none for anything else.
std::optional<tasks::NotifyChannel> parse_notify_channel_alias(std::string_view text);

// Creates the task the arguments describe, owned by their `agent_id` or else by the caller
// `agent_id`; the reply text names it, its schedule and its triggers (a webhook's secret among
// them, shown this once), or the first error of the arguments or of the store's validation, with
// nothing stored. With `draft` true the task is filed as an automation draft instead (checked
// against `config`'s agents and channels), authored by the caller.
Result<std::string> schedule_ai_task(const config::AiConfig& config, std::string_view agent_id,
                                     const nlohmann::json& arguments);

// The confirmation text of one operation on one stored task, or its error text.
Result<std::string> manage_ai_task(const nlohmann::json& arguments);

// Registers both bodies on the dispatcher's road. Start-up, once.
void register_task_tool_bodies();

}  // namespace zelt::scheduled_task
