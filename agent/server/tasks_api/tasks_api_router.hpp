// The tasks API: GET /api/tasks (the overview of every task and the machinery that runs it), POST
// /api/tasks (one task action per request) and POST /api/tasks/triggers/:id (an outside system
// firing a webhook trigger, guarded by that trigger's own secret, not by the admin token). Every
// request reads the stores afresh; handlers run on the server's worker pool.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "agent/server/router.hpp"

namespace zelt::tasks_api {

// What every handler of the family is given: the server's admin token ("" when none is set).
struct TasksApiState {
  std::string admin_token;
};

// {"ok": true} with the members of `value` when it is an object (an `ok` member replaces the
// first); 200.
server::Response tasks_ok_reply(const nlohmann::json& value);
// {"error": text, "ok": false}; 200 (a failed action is not an HTTP error).
server::Response tasks_error_reply(std::string_view text);
// tasks_error_reply with the text of `message_id` in the request's locale, else `english`.
server::Response tasks_localized_error(const server::HeaderList& headers, std::string_view message_id,
                                       std::string_view english);

// The three routes bound to `state`; another method on their paths is 405.
server::Router tasks_api_router(TasksApiState state);

}  // namespace zelt::tasks_api
