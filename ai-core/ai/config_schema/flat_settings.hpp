// The flat settings view of a configuration and the update by a posted patch of flat values, as
// the settings routes of the web console and the panel use them. Values pass through the
// configuration's JSON form: a flat key is read from and written to it at its binding (or as a
// top-level member of its own name); `model_name`, `api_base_url` and `api_key` go to the active
// API profile instead. All functions work on values the caller owns, take no lock and may run on
// any thread.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/config/ai_config.hpp"
#include "base/error.hpp"

namespace zelt::config_schema {

// The first profile of `profiles` whose `id` equals `id` byte for byte, or nullptr.
const config::ApiProfile* find_api_profile(const std::vector<config::ApiProfile>& profiles, std::string_view id);
config::ApiProfile* find_api_profile(std::vector<config::ApiProfile>& profiles, std::string_view id);

// The flat view: an object with exactly the 160 flat keys. `api_key` is "***" when the active
// profile's key (or, without an active profile, the top-level key) is non-empty and "" otherwise:
// the key itself never enters the view. `model_name` and `api_base_url` come from the active
// profile when it holds a non-empty value, else from the top level. Every other key is a copy of
// the value at its path; a missing or null value shows "" for a "String" key and null otherwise.
// The other secret keys are copied as they are: mask_secret_settings() is the caller's step
// before the view leaves the process (admin_config_masked_view does both).
nlohmann::json admin_config_view(const config::AiConfig& config);

// admin_config_view with every non-empty secret replaced by "***".
nlohmann::json admin_config_masked_view(const config::AiConfig& config);

// Checks a posted patch: an object whose members are checked in ascending byte order of their
// names, the first failure giving its message (for example "irc_port 超出 u16 范围",
// "remote_port 超出范围 1..=65535", "report_channel 必须是 auto / email / endpoint / local 之一").
// Members that are neither flat keys nor `project_root` / `default_workspace` are not checked.
Result<void> validate_admin_config_patch(const nlohmann::json& patch);

// Validates `patch` and applies it to `config`: each flat value is stored in the JSON form, which
// is then read back into a new record ("配置反序列化失败: " and the reader's message when it
// cannot be); a member named `perm_...` or `sec_...` marks the permissions as customised by the
// user; `model_name`, `api_base_url` and a non-empty `api_key` other than "***" go to the active
// profile (else the top level). `project_root` and `default_workspace` are left to the caller. On
// failure `config` is unchanged.
Result<void> apply_admin_config_patch(config::AiConfig& config, const nlohmann::json& patch);

// Stores `value` at the dotted `path` inside `root`, creating objects on the way and replacing
// any non-object met on the way (and what it held) by an object.
void set_json_path(nlohmann::json& root, std::string_view path, nlohmann::json value);

// Writes a configuration durably (the configuration saver, which encrypts its secrets).
using ConfigSaver = std::function<Result<void>(const config::AiConfig&)>;

// The save step of the settings routes: removes masked values from `patch`, applies it to a copy
// of `config`, saves the copy with `save` and only then replaces `config` by it. Fails with the
// validation, application or saver's message, leaving `config` unchanged.
Result<void> save_admin_config_patch(config::AiConfig& config, nlohmann::json patch, const ConfigSaver& save);

}  // namespace zelt::config_schema
