// Permission categories: the ten switchable rights a model may ask the user for, one at a time
// (`request_security_permission`), each standing for one or two switches of the configuration's
// permission set, and granted either by the configuration or for the current session only. Other
// parts of the system call these operations under their own names (the policy's category, the
// follow-up hint, the category listing); this is their one implementation.
//
// Lookups by name compare exactly (case matters, nothing trimmed); only
// normalize_permission_category accepts loose forms. Pure functions of their inputs; any thread.
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ai/config/permission_settings.hpp"
#include "base/error.hpp"

namespace zelt::permissions {

// The category names, in the order of every listing.
inline constexpr std::array<std::string_view, 10> kPermissionCategories{
    "curl_wget", "pipe_to_shell", "base64_exec", "shell",   "sudo",
    "file_write", "file_read",    "app_control", "web_search", "knowledge_sensitive"};

// The names a session holds granted for itself only, kept in memory and never saved. Callers
// without a session pass no set (a null pointer); an empty set behaves the same.
using SessionGrants = std::set<std::string, std::less<>>;

// The label of a category ("Shell 中使用 wget/curl 下载", …), or nothing for any other text.
std::optional<std::string_view> permission_category_label(std::string_view name);

// True for exactly the ten names.
bool is_known_permission_category(std::string_view name);

// The category a loosely written name stands for: trimmed of Unicode white space, lower-cased
// (full Unicode), each blank and "-" replaced by "_" one for one, then matched against the names
// and their aliases. Nothing for blank text and unknown names.
std::optional<std::string> normalize_permission_category(std::string_view text);

// True when `grants` holds `name`, else when the configuration grants the category (for
// `file_read` and `file_write` either of their two switches). False for any other name.
bool permission_set_has(const config::PermissionSet& set, std::string_view name, const SessionGrants* grants);

// Switches the category on in `set` (both switches for `file_read` and `file_write`). An unknown
// name leaves `set` unchanged and gives "未知策略 `NAME`。可用: …" listing the ten names.
Result<void> enable_permission_category(config::PermissionSet& set, std::string_view name);

// The result of `list_security_policies`: one line per category with its mark, label and
// " [本会话]" for a session grant, then the state of `block_destructive`.
std::string permission_status_text(const config::PermissionSet& set, const SessionGrants* grants);

// The hint that follows a grant so the model goes on with its task instead of asking again.
std::string_view permission_grant_hint(std::string_view name);

}  // namespace zelt::permissions
