#include "ai/remote/web_chat_message.hpp"

#include <utility>

#include "ai/config_store/config_store.hpp"
#include "ai/remote/web_jobs.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"

namespace zelt::remote {

namespace {

using nlohmann::json;

// A string member trimmed; nothing when absent, of another type or blank.
std::optional<std::string> trimmed_member(const json& body, std::string_view key) {
  std::optional<std::string> text = json_string_member(body, key);
  if (!text) return std::nullopt;
  return base::trimmed_unless_blank(*text);
}

// "message_id", else (only when "message_id" is absent altogether) "idempotency_key": a present
// "message_id" of another type hides the other key.
std::optional<std::string> idempotency_key_of(const json& body) {
  if (body.is_object() && body.contains("message_id")) return trimmed_member(body, "message_id");
  return trimmed_member(body, "idempotency_key");
}

}  // namespace

std::optional<std::string> json_string_member(const json& body, std::string_view key) {
  if (!body.is_object()) return std::nullopt;
  const auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

json web_chat_message_json(const json& body, std::string_view empty_reply) {
  const std::string message = base::trimmed_unicode_space(json_string_member(body, "message").value_or(""));
  const std::string agent = json_string_member(body, "agent").value_or("assistant");
  std::string conversation_id = json_string_member(body, "conversation_id").value_or("");
  if (message.empty()) return json{{"conversation_id", conversation_id}, {"reply", empty_reply}};
  if (conversation_id.empty()) conversation_id = "web-" + base::uuid_v4();
  const std::string session_key = "web:" + agent + ":" + conversation_id;
  const std::optional<std::string> key = idempotency_key_of(body);

  // The job is read before the answer: once answered it may finish and leave at once.
  const std::optional<std::string> answered_job = active_web_job_id(session_key);
  if (answer_remote_prompt(session_key, message))
    return json{{"conversation_id", conversation_id},
                {"job_id", answered_job ? json(*answered_job) : json(nullptr)},
                {"status", "confirm_routed"}};
  if (const std::optional<std::string> running = active_web_job_id(session_key))
    return queue_busy_web_message(session_key, message, *running,
                                  key ? std::optional<std::string_view>(*key) : std::nullopt);

  WebJobStart start;
  start.config = config_store::current_ai_config();
  start.api_id = trimmed_member(body, "api_id");
  if (start.api_id) start.config.active_api_id = *start.api_id;
  const auto plan_first = body.is_object() ? body.find("plan_first") : body.end();
  start.plan_first = body.is_object() && plan_first != body.end() && plan_first->is_boolean() && plan_first->get<bool>();
  start.org_id = trimmed_member(body, "org_id");
  start.session_key = session_key;
  start.message = message;
  start.conversation_id = conversation_id;
  start.idempotency_key = key;
  const std::string job_id = start_web_job(std::move(start));
  return json{{"conversation_id", conversation_id}, {"job_id", job_id}, {"status", "pending"}};
}

json confirm_web_chat_json(const json& body, std::string_view missing_job_id) {
  const std::string job_id = base::trimmed_unicode_space(json_string_member(body, "job_id").value_or(""));
  if (job_id.empty()) return json{{"error", missing_job_id}, {"ok", false}};
  const std::string command = base::trimmed_unicode_space(json_string_member(body, "command").value_or("1"));
  const Result<void> done = handle_watchdog_action(job_id, command);
  if (!done) return json{{"error", done.error().message}, {"ok", false}};
  return json{{"ok", true}, {"status", "confirm_accepted"}};
}

json abort_web_chat_job_json(const json& body, std::string_view missing_job_id) {
  const std::string job_id = base::trimmed_unicode_space(json_string_member(body, "job_id").value_or(""));
  if (job_id.empty()) return json{{"error", missing_job_id}, {"ok", false}};
  const Result<void> done = interrupt_remote_turn(job_id);
  if (!done) return json{{"error", done.error().message}, {"ok", false}};
  return json{{"ok", true}, {"status", "aborting"}};
}

}  // namespace zelt::remote
