// The web chat's request bodies, as both HTTP servers read them: a message for a web conversation
// (a new job, the answer to the conversation's pending prompt, or steering for its running job),
// the answer to a job's confirmation or watchdog prompt, and the stop of a job. Each takes the parsed
// body (null when it did not parse: every member absent) and gives the JSON object the route
// sends. Never waits for a turn. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelt::remote {

// The member `key` of `body` when it is a JSON string; nothing for another type, a missing member
// or a body that is not an object.
std::optional<std::string> json_string_member(const nlohmann::json& body, std::string_view key);

// POST /api/chat/web. `empty_reply` is the "reply" text for a blank message (the caller's
// language); nothing starts then. A conversation without an id gets "web-" and a new UUID.
nlohmann::json web_chat_message_json(const nlohmann::json& body, std::string_view empty_reply);

// POST /api/chat/confirm: "job_id" trimmed (blank: {"error": `missing_job_id`, "ok": false}),
// "command" trimmed or "1", handed to the job's prompt; {"ok", "status":"confirm_accepted"} or the
// refusal's text.
nlohmann::json confirm_web_chat_json(const nlohmann::json& body, std::string_view missing_job_id);

// POST /api/chat/abort: "job_id" trimmed (blank: {"error": `missing_job_id`, "ok": false}), its
// turn asked to stop (interrupt_remote_turn); {"ok", "status":"aborting"} or the refusal's text.
nlohmann::json abort_web_chat_job_json(const nlohmann::json& body, std::string_view missing_job_id);

}  // namespace zelt::remote
