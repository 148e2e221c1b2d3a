// The automatic approval mode of a project: which tool calls run without asking the user.
#pragma once

#include <optional>
#include <string_view>

#include "base/record/record.hpp"

namespace zelt::permissions {

enum class PermissionAutoMode { Off, ReadOnly, Project, Remote, Unattended };
constexpr auto record_words(record::of<PermissionAutoMode>) {
  return record::words<PermissionAutoMode>("PermissionAutoMode", "off", "read_only", "project", "remote",
                                           "unattended");
}

// The mode a user's word names: trimmed of Unicode white space, ASCII letters folded to lower
// case, then one of the accepted spellings of each mode ("read-only", "readonly", "ci",
// "sandbox", ...). Nothing for any other word, the empty one included.
std::optional<PermissionAutoMode> parse_permission_auto_mode(std::string_view word);

}  // namespace zelt::permissions
