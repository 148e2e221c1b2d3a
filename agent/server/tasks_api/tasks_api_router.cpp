#include "agent/server/tasks_api/tasks_api_router.hpp"

#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "agent/server/access.hpp"
#include "agent/server/web_api/json_body.hpp"
#include "agent/server/query_reader.hpp"
#include "agent/server/web_api/web_reply.hpp"
#include "ai/tasks/new_task_spec.hpp"
#include "ai/tasks/task_store.hpp"
#include "ai/web_console/tasks/task_actions.hpp"
#include "ai/web_console/tasks/tasks_overview.hpp"
#include "ai/web_console/tasks/webhook_trigger.hpp"
#include "base/utf8.hpp"

namespace zelt::tasks_api {
namespace {

using nlohmann::json;
using server::Method;
using server::Request;
using server::Response;

constexpr std::string_view kUnauthorized = "unauthorized";

Response tasks_get_handler(const TasksApiState& state, const Request& request) {
  if (!server::check_admin_auth(request, state.admin_token))
    return web_api::json_reply(401, {{"error", kUnauthorized}});
  return web_api::json_reply(200, web_console::tasks_api_overview());
}

// The message id and English text of each refusal of this layer.
struct Refusal {
  std::string_view id, english;
};
Refusal refusal_words(web_console::TaskActionResult result) {
  using R = web_console::TaskActionResult;
  switch (result) {
    case R::MissingId: return {"server-err-missing-id", "Missing id"};
    case R::MissingTask: return {"server-err-missing-task", "Missing task"};
    case R::InvalidTaskSpec:
      return {"server-err-invalid-task-spec", "Name is required, and provide either Prompt or workflow_id"};
    case R::TaskNotFound: return {"server-err-task-not-found", "Task not found"};
    case R::TaskNotActive:
      return {"server-err-task-not-active", "Cannot run now (task missing or disabled; enable it first)"};
    case R::TaskNotRunning: return {"server-err-task-not-running", "Task is not running"};
    case R::MissingRunId: return {"server-err-missing-run-id", "Missing run_id"};
    case R::NotificationClosed: return {"server-err-notification-closed", "Notification missing or already closed"};
    case R::NotificationNotRetryable:
      return {"server-err-notification-not-retryable", "Notification missing or not retryable"};
    case R::NotificationNotFound: return {"server-err-notification-not-found", "Notification not found"};
    case R::PendingConfirmNotFound: return {"server-err-pending-confirm-not-found", "Pending confirmation not found"};
    case R::Done: case R::ServiceText: case R::InvalidSchedule: break;
  }
  return {"server-err-unknown-action", "Unknown action"};
}

// A text member that counts as missing when absent, null or empty.
std::optional<std::string> given_text(const std::optional<std::string>& text) {
  return text && !text->empty() ? text : std::nullopt;
}

Response tasks_post_handler(const TasksApiState& state, const Request& request) {
  auto body = web_api::read_json_body<tasks::TasksPostBody>(request);
  if (!body) return std::move(body.error());
  if (!server::check_admin_auth(request, state.admin_token)) return web_api::failure_reply(401, kUnauthorized);
  tasks::AiTaskStore store = tasks::load_task_store();  // for every action, a name of none too
  const auto action = web_console::find_task_action(body->action);
  if (!action) {
    const std::string text = web_api::localize_message(web_api::request_locale(request.headers),
                                                       "server-err-unknown-action", "Unknown action");
    return tasks_error_reply(text + ": " + body->action);
  }
  web_console::TaskActionRequest wanted;
  wanted.id = given_text(body->id).value_or("");
  wanted.task = std::move(body->task);
  wanted.limit = body->limit;
  wanted.offset = body->offset.value_or(0);
  wanted.enabled = body->enabled;
  wanted.task_id = given_text(body->task_id);
  wanted.success = body->success;
  if (body->status) wanted.status = web_console::parse_run_status_filter(*body->status);
  wanted.run_id = given_text(body->run_id).value_or("");
  wanted.allow_write = body->allow_write.value_or(false);
  const web_console::TaskActionOutcome outcome = web_console::run_task_action(*action, wanted, store);
  switch (outcome.result) {
    case web_console::TaskActionResult::Done: return tasks_ok_reply(outcome.members);
    case web_console::TaskActionResult::ServiceText: return tasks_error_reply(outcome.text);
    case web_console::TaskActionResult::InvalidSchedule: {
      // A schedule the checks refuse is unprocessable: the reply names the field and the reason.
      json reply = outcome.members;
      reply["error"] = outcome.text;
      reply["ok"] = false;
      return web_api::json_reply(422, reply);
    }
    default: {
      const Refusal words = refusal_words(outcome.result);
      return tasks_localized_error(request.headers, words.id, words.english);
    }
  }
}

// The secret of a trigger request: the header (taken as it is, even empty), else the query's
// `secret`, else a string `secret` of a JSON object body, else none.
std::string trigger_secret(const Request& request) {
  if (const auto header = server::visible_header_value(request.headers, "x-webhook-secret"))
    return std::string(*header);
  if (auto query = server::query_value(request.query, "secret")) return std::move(*query);
  const json body = json::parse(request.body, nullptr, false);
  if (body.is_object()) {
    if (const auto it = body.find("secret"); it != body.end() && it->is_string()) return it->get<std::string>();
  }
  return {};
}

Response task_trigger_handler(const Request& request, const std::vector<std::string>& parameters) {
  if (request.body.size() > web_api::kDefaultBodyCap)
    return web_api::plain_text_reply(413, "Failed to buffer the request body: length limit exceeded");
  if (!base::is_valid_utf8(request.body))
    return web_api::plain_text_reply(400, "Request body didn't contain valid UTF-8: invalid utf-8 sequence");
  // Neither the secret, nor the query, nor the body is ever logged here.
  const web_console::TriggerReply fired = web_console::fire_webhook_trigger(
      parameters.front(), trigger_secret(request), web_console::parse_trigger_payload(request.body));
  json reply = json::parse(fired.body, nullptr, false);
  if (reply.is_discarded()) reply = json{{"ok", false}};
  const int status = fired.status >= 100 && fired.status <= 999 ? fired.status : 500;
  return web_api::json_reply(status, reply);
}

}  // namespace

Response tasks_ok_reply(const json& value) {
  json out{{"ok", true}};
  if (value.is_object())
    for (const auto& [key, member] : value.items()) out[key] = member;
  return web_api::json_reply(200, out);
}

Response tasks_error_reply(std::string_view text) { return web_api::json_reply(200, {{"error", text}, {"ok", false}}); }

Response tasks_localized_error(const server::HeaderList& headers, std::string_view message_id,
                               std::string_view english) {
  return tasks_error_reply(web_api::localize_message(web_api::request_locale(headers), message_id, english));
}

server::Router tasks_api_router(TasksApiState state) {
  server::Router router;
  router.add(Method::Get, "/api/tasks", [state](const Request& r) { return tasks_get_handler(state, r); });
  router.add(Method::Post, "/api/tasks", [state](const Request& r) { return tasks_post_handler(state, r); });
  router.add_with_parameters(Method::Post, "/api/tasks/triggers/:id", task_trigger_handler);
  return router;
}

}  // namespace zelt::tasks_api
