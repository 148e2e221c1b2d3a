// The session services of a scheduled run's session: what the turn loop asks about a task reply is
// answered by the run's own text tests (a reply that only promises to deliver later, a task that
// must not send and whose condition was met, the digest file its prompt names); everything else is
// the built-in session services'. The task run sets an instance on the session it drives, together
// with `scheduled_context` and the task prompt.
#pragma once

#include <string>
#include <string_view>

#include "ai/session/session_services.hpp"

namespace zelt::scheduled_task {

class TaskSessionServices : public session::SessionServices {
 public:
  bool is_deferral_reply(std::string_view text) override;
  bool task_forbids_sending_and_done(std::string_view task_prompt, std::string_view reply,
                                     const session::History& history) override;
  std::string digest_file_path(std::string_view task_prompt) override;
};

}  // namespace zelt::scheduled_task
