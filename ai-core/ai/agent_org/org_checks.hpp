// Small rules of the organisation model: whether a role may approve (mark a work item "done" or
// "cancelled" although it only reviews), which entries of a project's organisation folder are
// organisations, the secret-field check that keeps keys, tokens and passwords out of a definition,
// the count of roles that may run commands, and the one-line form of a reference.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/agent_org/org_definition.hpp"

namespace zelt::agent_org {

// True when one of the role's rights is exactly "approve" (case-sensitive).
bool has_approve_right(std::span<const std::string> rights);

// True when `entry`/org.json is a regular file (a link to one counts): a folder named org.json or
// a dangling link cannot be read as a definition.
bool is_org_folder(const std::filesystem::path& entry);
// The entry's name as the organisation's id (ill-formed UTF-8 replaced by U+FFFD) when it is an
// organisation folder; none otherwise.
std::optional<std::string> org_folder_id(const std::filesystem::path& entry);

// Walks the definition depth first, object keys in byte order, and refuses the first key whose
// lower-cased form is one of "token", "secret", "apikey", "secrets", "api_key", "password",
// "private_key" or holds "secret" or "password": "org 定义不得包含密钥字段 `{path}{key}`；请改用
// vault/{{secret:...}} 引用", the path made of the keys and array indexes above it, each followed
// by ".". Only keys are tested; access_token passes (this rule is the organisation's own, not the
// configuration's secret-key rule).
std::expected<void, std::string> check_org_secret_fields(const nlohmann::json& definition);

// The roles that may run commands: "execute" among the capabilities, or one of the tools
// "bg_shell", "terminal_command", "run_shell_command" (exact words); each role counts once.
std::size_t count_execution_roles(std::span<const OrgRole> roles);

// How many of `items` (work items, or any record with a text `status`) are open: every status but
// "done", "failed" and "cancelled", compared exactly ("Done" is open).
bool is_open_work_status(std::string_view status);
template <class Items>
std::size_t count_open_work_items(const Items& items) {
  std::size_t open = 0;
  for (const auto& item : items)
    if (is_open_work_status(item.status)) ++open;
  return open;
}

// One reference of a list as a line: a text trimmed; an object's `title`, then its `url` (after
// " — " when there is a title), then its `date` in "（…）"; trimmed. None for an empty line or any
// other value.
std::optional<std::string> reference_line(const nlohmann::json& item);

}  // namespace zelt::agent_org
