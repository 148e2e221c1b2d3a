// Masking of secrets in everything the log and the audit files write, through the secret guard's
// functions installed in secret_hooks.hpp.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"

namespace zelt::log {

// What a message becomes when it can't be redacted on the calling thread.
inline constexpr std::string_view kRedactionPlaceholder =
    "[日志内容已省略：脱敏不可用（金库锁/递归）]";

// The secret scope under which log messages are redacted.
inline constexpr std::string_view kLogSecretScopeLabel = "系统日志";

// True for the keys whose values `redact_json_value` leaves as they are (exact, case-sensitive).
bool is_unredacted_json_key(std::string_view key);

// `text` with the secrets the secret guard finds masked. Values passed inline as secrets on a
// command line in `text` are first registered with the secret guard. Gives the placeholder at
// once, without calling the secret guard, when the calling thread is already redacting (a log
// call made from inside the secret guard) or holds a vault lock, and also when the secret
// guard's function throws. Any thread.
std::string redact_for_log(std::string_view text);

// Redacts `value` in place: every string (through `redact_for_log`), inside arrays and inside
// objects except under the keys of `is_unredacted_json_key`; other values stay.
void redact_json_value(nlohmann::json& value);

// When `text`, trimmed, is a JSON object: that object redacted and written compactly. Otherwise
// (not JSON, not an object) `redact_for_log` of `text` as given.
std::string redact_json_or_text(std::string_view text);

// Appends `redact_json_or_text(text)` and a line feed to `path` (parent folders created when
// missing; a failure there shows as the open failure). Errors carry the operating system's
// message. Any thread.
Result<void> append_redacted_line(const std::filesystem::path& path, std::string_view text);

}  // namespace zelt::log
