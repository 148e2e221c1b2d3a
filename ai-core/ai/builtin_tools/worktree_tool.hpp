// The `worktree` tool: the delegating agent's view of a delegate's isolated worktree (its status
// and a diff preview) and the merge of its work back into the project. The git work is the
// worktree library's; this file owns the arguments, the worktree key and the result texts.
// Blocking while git runs (the dispatcher's thread).
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools::builtin {

// The diff bound of a `max_chars` argument: a non-negative JSON integer clamped to 500..20000;
// anything else (absent, negative, fractional, a string) 8000.
std::size_t worktree_diff_limit(const nlohmann::json& arguments);

// `worktree`: `action` (status, diff or merge; trimmed, ASCII-lower-cased, checked only after the
// work root and the agent id), `agent_id` (trimmed, not empty), `team_id` (blank: none) and, for
// diff, `max_chars`. A missing worktree is a result, not a failure.
std::expected<std::string, std::string> worktree_tool(const nlohmann::json& arguments, const ToolContext& context);

}  // namespace zelt::tools::builtin
