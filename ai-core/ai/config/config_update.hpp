// The update of the whole configuration through the configuration interface (the console's and
// the panel's full settings document), with its outcome: the record is laid under the posted
// document as apply_config_update does, and a masked secret inside a list element comes back
// from the stored element of the same identity instead of being lost with the element. Works on
// records and values the caller owns; touches no file; any thread.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"

namespace zelt::config {

struct AiConfig;

// The text of a merge whose result does not read back as a configuration.
inline constexpr std::string_view kMergeUnreadable = "项目配置合并后无法反序列化为 AiConfig";

// In `update`, every element of a list of the secret-field table (profiles, providers, media
// profiles, MCP servers) whose secret member is exactly "***" takes that member's value from the
// element of `stored` (the record's JSON form) with the same `id` (MCP servers: `name`); without
// such an element, or when its value is empty, the member becomes the empty text.
void restore_masked_list_secrets(const nlohmann::json& stored, nlohmann::json& update);

// The steps of apply_config_update after the list restore: true when the merge read back (and
// `config` was replaced), false when it did not (WARN logged, `config` unchanged).
bool apply_config_update_merged(AiConfig& config, const nlohmann::json& update);

// restore_masked_list_secrets against `config`, then the steps of apply_config_update. Error
// kMergeUnreadable when the update is not an object or its merge does not read back; `config` is
// then unchanged.
Result<void> apply_config_update_checked(AiConfig& config, const nlohmann::json& update);

}  // namespace zelt::config
