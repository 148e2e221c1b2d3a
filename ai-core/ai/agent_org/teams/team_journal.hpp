// The events that team administration writes to an organisation's `journal.jsonl`: the creation
// and the member change of a team, and the administrative actions that the command line, the
// server's team routes and the slash commands record. Each is one compact line, keys in byte
// order, `ts` the local time; lines are only appended, without a lock. Any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "ai/agent_org/org_definition.hpp"

namespace zelt::agent_org {

// Appends {"action","event":"admin_action","org_id","source","ts"} to the journal of organisation
// `org_id` (trimmed), whose folder and journal are made when missing, `org.json` or not. The
// source is trimmed and lower-cased and must be "cli", "http" or "slash"; the action is trimmed and
// holds 1 to 120 characters. Refusals: the id check's text, "未知管理入口 source `{source}`（可用
// cli/http/slash）", "管理动作名不能为空且不超过 120 字符", then append_jsonl's texts.
std::expected<void, std::string> team_journal_append(const std::filesystem::path& project_root,
                                                     std::string_view org_id, std::string_view source,
                                                     std::string_view action);

// {"event":"team_created","members","org_id","template","ts"} in the journal of the organisation
// folder `folder`: the role ids in order and the trimmed template name (empty when none).
std::expected<void, std::string> journal_team_created(const std::filesystem::path& folder, std::string_view org_id,
                                                      std::string_view template_name, std::span<const OrgRole> roles);

// {"event":"team_updated","members","org_id","ts"}: the role ids after the change.
std::expected<void, std::string> journal_team_updated(const std::filesystem::path& folder, std::string_view org_id,
                                                      std::span<const OrgRole> roles);

}  // namespace zelt::agent_org
