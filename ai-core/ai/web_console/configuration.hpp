// The whole AI configuration for the console and the panel: the flat settings view and its save,
// the full document in the file's nested form and its save, the localised settings schema, and
// the channel actions asked for over HTTP. Secrets leave only masked ("***"), and a masked value
// sent back keeps the stored one. Every save loads, changes and saves under the configuration's
// file lock, and only a successful save is published to the live sessions. Any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "base/error.hpp"
#include "i18n/language_tag.hpp"

namespace zelt::web_console {

// The masked flat settings view with `project_root` and `default_workspace` (text or null).
std::string config_json_redacted();

// Saves a posted flat settings object (masked members dropped, validated, applied; then
// `project_root` stored as sent with its folder authorised and `default_workspace` made the
// default workspace when it names a folder, else stored as sent); publishes the saved
// configuration and reloads the live sessions. {"ok":true,"hot_reload_sessions":N}, or
// {"ok":false,"error"}: "无效 JSON", the validation's, the application's, the lock's or the saver's
// text (nothing saved or published then).
std::string save_config_json(std::string_view body);

// The configuration as replies show it (config::ai_config_to_reply_json) without the managed
// service's profile (with `managed_ai` describing it instead), an absent `light_mode_snapshot` as
// null, every secret of the secret-field table masked (`google_cx` shown).
nlohmann::json config_full_document();
std::string config_full_json();

// Why a full save failed.
enum class FullSaveFailure {
  // The posted value is not an object or does not read back once merged: nothing saved.
  Unmergeable,
  // The configuration lock or the saver failed.
  NotSaved,
};
struct FullSaveError {
  FullSaveFailure kind;
  std::string message;
};
struct FullSave {
  config::AiConfig saved;
  std::size_t hot_reload_sessions = 0;
};

// The one writer of the full document: merges `posted` into the current configuration (masked
// secrets kept, list elements' ones by their id), sets `initialized` when `posted` has `enabled`
// false, reconciles the managed profile (no registration), saves and publishes.
std::expected<FullSave, FullSaveError> save_full_config_document(const nlohmann::json& posted);

// save_full_config_document of the body's JSON text: {"ok":true,"hot_reload_sessions":N} with
// "channels":{"message"} when the channels run in this process and their start said something;
// {"ok":false,"error"} with the parser's, the merge's or the saver's text.
std::string save_config_full_json(std::string_view body);

// The locale a `lang` text names: trimmed and ASCII-lower-cased, one of the table's words, else
// the text parsed as a language identifier; the current locale without a text, for blank text or
// one that does not parse.
i18n::LanguageTag schema_locale(std::optional<std::string_view> lang);

// The settings schema localised for schema_locale(lang).
std::string config_schema_json(std::optional<std::string_view> lang);

// Why a channel action was not run or failed.
enum class ChannelActionFailure {
  Unknown,      // "未知频道动作: ID"
  DesktopOnly,  // "该动作仅供桌面进程内使用"
  Failed,       // a missing parameter ("动作参数缺少 `NAME`") or the action's own error text
  TaskFailed,   // the action threw: "action task 失败: …"
};
struct ChannelActionError {
  ChannelActionFailure kind;
  std::string message;
};

// The one core of channel actions asked for over HTTP: looks `id` up exactly, refuses the actions
// of the desktop process, checks the required parameters (non-blank texts of an object `params`)
// and runs the action. Blocks for the action's work.
std::expected<nlohmann::json, ChannelActionError> run_channel_action_request(std::string_view id,
                                                                            const nlohmann::json& params);

// The request form of the remote listener: body {"id","params"} ({} without params); always a
// reply text, {"ok":true,"result"} or {"ok":false,"error"} (a body that is not JSON: the parser's
// text).
std::string channel_action_json(std::string_view body);

}  // namespace zelt::web_console
