// The readers of the organisation tool's arguments that more than one of its actions share: which
// organisation a call acts on, the member list of a team change, the tags of a memory, the words
// of a review verdict; and the tail-keeping join of two texts that the delegation context uses
// for its rolling summary. Pure except resolve_tool_org_id, which reads the project's organisation
// folders. Any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/agent_org/team_definition.hpp"
#include "ai/agent_org/work_item_flow.hpp"

namespace zelt::agent_org {

// The organisation a call acts on: the trimmed `requested` id when it is not blank (not checked
// here: the operation that opens it does), else the trimmed `session` id when that organisation
// opens in the project, else the project's only organisation. Errors: "没有找到 org；请先
// agent_org(action=init)" and "当前会话未绑定 org，且项目有多个 org；请先 /org <id>，或在调用中显式传 org_id".
std::expected<std::string, std::string> resolve_tool_org_id(const std::filesystem::path& project_root,
                                                            std::string_view requested, std::string_view session);

// The `members` array of `arguments`, each element's `agent` trimmed (required), `role_id` and
// `name` copied as given (absent or of another type: empty), in array order. "team_create/team_update
// 需要 members 数组" when it is no array, "members[] 每项都需要 agent" for any element without a
// non-blank string `agent`.
std::expected<std::vector<TeamMemberSpecInput>, std::string> parse_team_members(const nlohmann::json& arguments);

// The `tags` of `arguments`: a string split at "," and "，", each part trimmed, blanks dropped; an
// array's string elements as they are; nothing for anything else.
std::vector<std::string> parse_memory_tags(const nlohmann::json& arguments);

// The verdict a review word names, trimmed and lower-cased: "pass", "passed", "approve" pass;
// "fail", "failed", "reject" fail; none for anything else.
std::optional<Verdict> parse_review_verdict(std::string_view word);

// `second` trimmed when `first` is blank, else both trimmed and joined by a blank line, keeping
// only the last `limit` characters (Unicode scalar values).
std::string join_and_keep_tail(std::string_view first, std::string_view second, std::size_t limit);

}  // namespace zelt::agent_org
