#include "ai/scheduled_task/task_session_services.hpp"

#include "ai/scheduled_task/delivery_verdict.hpp"
#include "ai/scheduled_task/digest_mail.hpp"
#include "ai/scheduled_task/reply_text_checks.hpp"

namespace zelt::scheduled_task {

std::optional<std::string> TaskSessionServices::scheduled_task_name(const session::Session&) {
  if (task_name_.empty()) return std::nullopt;
  return task_name_;
}

bool TaskSessionServices::is_deferral_reply(std::string_view text) { return scheduled_task::is_deferral_reply(text); }

bool TaskSessionServices::task_forbids_sending_and_done(std::string_view task_prompt, std::string_view reply,
                                                        const session::History& history) {
  return no_send_condition_met(task_prompt, reply, history);
}

std::string TaskSessionServices::digest_file_path(std::string_view task_prompt) {
  return scheduled_task::digest_file_path(task_prompt);
}

}  // namespace zelt::scheduled_task
