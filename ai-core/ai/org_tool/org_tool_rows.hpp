// Inside the organisation tool: the readers of its arguments (a member of the wrong JSON type
// counts as absent; nothing is trimmed unless a row says so) and the team rows, which live in a
// file of their own beside the team administration they call.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/org_tool/org_tool.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"
#include "base/utf8.hpp"

namespace zelt::agent_org::org_tool {

// The string member `key`, else `fallback` (absent or of another type).
inline std::string text_arg(const nlohmann::json& arguments, std::string_view key, std::string_view fallback = {}) {
  return tools::optional_str_arg(arguments, key).value_or(std::string(fallback));
}
// The member itself, or null when absent.
inline const nlohmann::json* member_arg(const nlohmann::json& arguments, std::string_view key) {
  if (!arguments.is_object()) return nullptr;
  const auto it = arguments.find(key);
  return it != arguments.end() ? &*it : nullptr;
}

// The calling agent when the caller names one (trimmed, not blank).
inline std::optional<std::string> calling_agent(const OrgToolCaller& caller) {
  if (!caller.agent_id) return std::nullopt;
  const auto trimmed = base::trim_unicode_space(*caller.agent_id);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

using RowResult = std::expected<std::string, std::string>;

// The actions the two halves' tables answer, in table order (checked against kOrgToolActions).
std::vector<std::string_view> write_row_names();
std::vector<std::string_view> read_row_names();

// `team_create`: a program when `team_kind` is exactly "program" (with the trimmed, non-blank
// string elements of `teams`, no template), else a plain team from `template`.
RowResult team_create_row(const std::filesystem::path& root, const nlohmann::json& arguments);
// `team_update`: the members replaced, then, when `teams` is an array, the program's sub-teams set;
// the two confirmations joined by a line break. Either step's error fails the call (the first
// step's change stays).
RowResult team_update_row(const std::filesystem::path& root, std::string_view org, const nlohmann::json& arguments);
// `team_delete`: the team moved to the trash (`force` lets unfinished items go with it).
RowResult team_delete_row(const std::filesystem::path& root, std::string_view org, const nlohmann::json& arguments);

}  // namespace zelt::agent_org::org_tool
