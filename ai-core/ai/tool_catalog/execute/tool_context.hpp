// What one tool call runs with and what it answers: the session's view handed to the entry, the
// dispatcher and the tool bodies, the result type of every road, and the reader of a required
// string argument with its fixed error text.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/chat/app_state_snapshot.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/provider_error/api_error.hpp"

namespace zelt::tools {

// Read-only context of one call, built by the session. Copyable; the configuration snapshot is
// shared and never changed once handed in.
struct ToolContext {
  // Permissions, reply language, workspace and authorised roots, shell and read settings.
  std::shared_ptr<const config::AiConfig> config;
  // Unsaved text of the document open in the IDE; absent when the session injected none.
  std::optional<std::string> editor_buffer;
  // The file of that document; absent for an unsaved buffer.
  std::optional<std::string> editor_buffer_path;
  // The IDE's application state as it last pushed it; null when the call has no IDE connection.
  std::shared_ptr<const chat::AppStateSnapshot> app_state;
  // The current agent; "assistant" when absent or empty (effective_agent_id).
  std::optional<std::string> agent_id;
  // The organisation the session works for.
  std::optional<std::string> org_id;
  // Permission categories the user enabled for this session only.
  std::optional<std::set<std::string>> session_permission_categories;
  // The call runs inside a scheduled task.
  bool scheduled_task = false;
  // The paths the plan step of a delegated agent declares: every file the call writes, directly
  // or through a shell command, must lie under one of them inside the work root (the planner
  // write scope). Empty: no scope.
  std::vector<std::string> planner_write_scope;
  // The session the call runs for; the background shells it starts carry it, so that the
  // session's end and a checkpoint restore cancel them. Absent: shells of no session.
  std::optional<std::string> session_id;
};

// The context's configuration; a default configuration when the caller set none (so a body never
// reads through a null snapshot).
const config::AiConfig& context_config(const ToolContext& context);

// The file of the IDE's active document, when the session injected one.
std::optional<std::filesystem::path> active_document(const ToolContext& context);

// `raw` admitted by the tool path admission (resolve_tool_path) for a call with `context`: the
// normalised path, or the refusal text.
std::expected<std::filesystem::path, std::string> admit_tool_path(std::string_view raw, const ToolContext& context);

// The agent id, or "assistant" when it is absent or empty.
std::string effective_agent_id(const ToolContext& context);

// True when replies of this configuration are English (`prompt_language` en), Chinese otherwise.
bool replies_in_english(const config::AiConfig& config);

// The result of every road: the tool's output text, or the error the model is shown through
// provider::fmt_api_error (`Permission` for a policy refusal, `Other` for an early refusal, `Tool`
// for a body's failure or a missing body).
using ToolCallResult = std::expected<std::string, provider::ApiError>;

// The string `key` of `arguments` (an empty string counts); otherwise the text "缺少 `{key}`",
// which the caller turns into an `Other` error.
std::expected<std::string, std::string> required_str_arg(const nlohmann::json& arguments, std::string_view key);

// The integer `key` of `arguments`: a JSON integer within the signed 64-bit range, or a string
// that, trimmed, is an optional "+" or "-" and one or more decimal digits within that range.
// Anything else (a missing key, a fraction, a sign alone, an empty string, other characters, an
// overflow) is the text "缺少参数 `{key}`（可传数字或数字字符串，如 {key}=294 或 {key}="294"）".
std::expected<std::int64_t, std::string> required_int_arg(const nlohmann::json& arguments, std::string_view key);

// True exactly when required_int_arg succeeds.
bool has_int_arg(const nlohmann::json& arguments, std::string_view key);

// The string `key` of `arguments`, or none when it is missing or of another JSON type.
std::optional<std::string> optional_str_arg(const nlohmann::json& arguments, std::string_view key);

// The string `key` of `arguments` (the exact key) trimmed of Unicode white space, or the empty
// text when `arguments` is no object, the key is missing or its value is no string (a number is
// not turned into text). For optional free-text arguments such as the details of a report.
std::string trimmed_str_arg(const nlohmann::json& arguments, std::string_view key);

// True only when `key` of `arguments` is the JSON value true.
bool true_flag_arg(const nlohmann::json& arguments, std::string_view key);

// True unless `key` of `arguments` is the JSON value false (absent and other types count as true).
bool flag_arg_unless_false(const nlohmann::json& arguments, std::string_view key);

// "true" or "false", as the marker texts carry flags.
inline const char* flag_text(bool value) { return value ? "true" : "false"; }

// The non-negative integer `key` of `arguments`, or none for any other value.
std::optional<std::uint64_t> optional_count_arg(const nlohmann::json& arguments, std::string_view key);

}  // namespace zelt::tools
