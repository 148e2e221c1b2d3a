// The one redaction pipeline of the system: before text is logged, stored, shown or sent to a
// model, the level-1 detector vaults and replaces secrets never seen before, then every form of
// every vaulted value is replaced by its secret reference. The other direction: references in
// tool arguments are expanded again, but only for entries the user lets the AI use; shell
// commands get the values through environment variables instead of the command line.
//
// Any thread. A thread that holds the vault must not redact (the log checks vault_lock_depth).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/secret_guard/secret_guard_config.hpp"
#include "ai/secret_guard/secret_reference.hpp"
#include "ai/secret_guard/secret_registration.hpp"

namespace zelt::secret_guard {

// Stores the process-wide redaction settings (after every configuration load).
void install_secret_guard_config(const SecretGuardConfig& config);

// The process-wide settings; the defaults until some are installed.
SecretGuardConfig installed_secret_guard_config();

// `redact_text_with_options` under the process-wide settings.
std::string redact_secrets_in_text(std::string_view text);

// Unchanged when empty, when redaction is off or when `looks_like_secret` is false; otherwise
// the detector's result (when `register_on_detect`) with the known values masked.
std::string redact_text_with_options(std::string_view text, const SecretGuardConfig& config);

// The cheap test before redacting: a vendor token prefix, "eyJ", "-----BEGIN", "://",
// "{{secret:", a secret word, the start of a vaulted value's form, or a known secret
// (register_known_secret).
bool looks_like_secret(std::string_view text);

// Replaces every vault form of at least `min_len` bytes, longest first, by its reference and
// counts a hit for each entry found; then every known secret of at least `min_len` bytes by the
// reference its value's id would have (no hit, no entry). Text inside an existing reference is
// never rewritten.
std::string mask_known_secrets(std::string_view text, std::uint64_t min_len);

// Redacts every string of `value` (and of its arrays) in place; objects are not entered.
void redact_json_strings(nlohmann::json& value, const SecretGuardConfig& config);

// Masks, in a tool call's arguments (a JSON value, at any depth and inside lists), the values that
// say of themselves that they are secrets: every non-empty string under a member whose name names a
// secret (config::is_secret_key_name: `api_key`, `password`, `bot_token`, every secret setting
// key), and the string `value` beside a `field` or `path` whose last segment does
// (`{"field":"api_key","value":…}`, `{"path":"remote.slack_bot_token","value":…}`). Each becomes
// the secret reference its value would have, as the log masks a known secret; vaulted and known
// values elsewhere are left to `redact_text_with_options`. Gives whether anything was masked.
// Only the copies that are stored, logged or sent back to the model pass here: the call runs with
// its own arguments, and its idempotency and repetition keys are taken from those. Works whether
// redaction is on or off.
bool mask_named_secret_arguments(nlohmann::json& arguments);

// The same on the arguments' JSON text: unchanged when it is no JSON or holds no such value,
// otherwise the masked value written compactly.
std::string mask_named_secret_argument_text(std::string_view arguments);

// The scope label under which a chat message is redacted: "助手回复", "系统提示", "<tool> 输出" or
// "工具输出", "远程消息 <origin>" or "用户输入", the role itself, or none for an empty role.
std::optional<std::string> chat_message_scope_label(std::string_view role, std::string_view tool_name,
                                                    std::optional<std::string_view> channel_origin);

// Redacts the messages of a model request in place, each under the scope label of its role:
// the content's strings, the reasoning text and every tool call's arguments (under the label
// "<function> 调用参数"), whose named secrets are masked first, also with redaction off
// (mask_named_secret_arguments). `Message` is the conversation's message record (role, content
// as an optional JSON value, name, reasoning_content, tool_calls with function.name and
// function.arguments); it is a parameter here because that record lives above this library.
// `channel_origin` is the remote channel the running turn came from, if any. The thread's scope
// is as before afterwards.
template <class Message>
void redact_chat_messages(std::vector<Message>& messages, const SecretGuardConfig& config,
                          std::optional<std::string_view> channel_origin = std::nullopt) {
  // A secret the model wrote into a call's named field never goes back to it, redaction on or off.
  for (auto& message : messages)
    if (message.tool_calls)
      for (auto& call : *message.tool_calls)
        call.function.arguments = mask_named_secret_argument_text(call.function.arguments);
  if (!config.enabled) return;
  const SecretScope before = thread_secret_scope();
  for (auto& message : messages) {
    const std::string tool = message.name ? *message.name : std::string();
    const auto label = chat_message_scope_label(message.role, tool, channel_origin);
    set_thread_secret_scope(SecretScope{label, false});
    if (message.content) redact_json_strings(*message.content, config);
    if (message.reasoning_content)
      *message.reasoning_content = redact_text_with_options(*message.reasoning_content, config);
    if (message.tool_calls) {
      for (auto& call : *message.tool_calls) {
        SecretScopeGuard arguments(call.function.name + " 调用参数", false);
        call.function.arguments = redact_text_with_options(call.function.arguments, config);
      }
    }
    set_thread_secret_scope(before);
  }
}

// The text with each reference to an entry usable by the AI replaced by its value. References to
// entries the AI may not use stay, each with the WARN "引用 {id} 未授权 AI 使用，拒绝代换";
// unknown ones stay silently.
std::string expand_secret_references(std::string_view text);

struct ShellSecretCommand {
  std::string command;                                          // with variable references
  std::vector<std::pair<std::string, std::string>> variables;  // (name, value) in text order
};

// "ZELT_SECRET_" and the id in ASCII upper case.
std::string secret_variable_name(std::string_view id);

// Like `expand_secret_references`, but a usable reference becomes a reference to the variable
// `secret_variable_name(id)` in the syntax of the command shell ("${NAME}" for /bin/sh), and the
// variable with the value is listed, so the value never appears on the command line.
ShellSecretCommand secret_references_to_env(std::string_view command);

}  // namespace zelt::secret_guard
