// Webhook triggers fired from outside: the request body reduced to the payload a run receives, and
// the check of a presented trigger id and secret against every stored trigger, which records one
// trigger event (holding the secret's SHA-256, never the secret) and wakes the scheduler. The
// server's tasks API and the remote listener both answer with this. Any thread; blocks on the
// store, so not on a network thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelt::web_console {

// The longest payload accepted, in bytes after trimming.
inline constexpr std::size_t kTriggerPayloadMaxBytes = 32'768;

// The payload of a trigger request's body: none for a blank body; the trimmed text when it is not
// JSON; of an object, its `payload` (a string as it is, another value as compact JSON) or else the
// object without `secret` (none when nothing is left); any other JSON value as compact JSON.
std::optional<std::string> parse_trigger_payload(std::string_view body);

struct TriggerReply {
  std::uint16_t status = 0;
  std::string body;  // compact JSON, keys in byte order
};

// Checks and records one firing: 400 "缺少触发器 id", 401 "缺少 webhook secret", 413 "payload 超过
// 32KB" (all three before the store is read), 404 "触发器不存在", 401 "webhook secret 无效", 409
// "触发器存在但任务已停用/暂停", else 202 {"accepted": true, "matched_tasks": n, "ok": true}.
// Refusals are {"error": text, "ok": false} and record nothing.
TriggerReply fire_webhook_trigger(std::string_view trigger_id, std::string_view secret,
                                  const std::optional<std::string>& payload);

}  // namespace zelt::web_console
