// The session services of a scheduled run's session: what the turn loop asks about a task reply is
// answered by the run's own text tests (a reply that only promises to deliver later, a task that
// must not send and whose condition was met, the digest file its prompt names); everything else is
// the built-in session services'. The task run sets an instance on the session it drives, together
// with `scheduled_context` and the task prompt, and names the task it runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"

namespace zelt::scheduled_task {

class TaskSessionServices : public session::SessionServices {
 public:
  // `task_name` titles the run's conversations ("[定时任务] {name}"); empty gives no title.
  explicit TaskSessionServices(std::string task_name = {}) : task_name_(std::move(task_name)) {}

  std::optional<std::string> scheduled_task_name(const session::Session& session) override;
  bool is_deferral_reply(std::string_view text) override;
  bool task_forbids_sending_and_done(std::string_view task_prompt, std::string_view reply,
                                     const session::History& history) override;
  std::string digest_file_path(std::string_view task_prompt) override;

 private:
  std::string task_name_;
};

}  // namespace zelt::scheduled_task
