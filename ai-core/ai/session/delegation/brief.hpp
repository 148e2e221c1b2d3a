// The sections of a sub-agent's brief (the one user message it starts with) and its starting
// history: the role's tool permissions, the isolated workspace (or its absence) with the network
// note, the Agent Teams section, the context-fork note, the output requirement, the forked start
// from the parent's recent conversation and the note appended when a paused run is resumed.
// The registration appends, in this order: the work item's brief block, the task, the disk-space
// warning, the role tool permissions (a role with tools), the workspace (isolation on and a
// project root), Agent Teams (`agent_teams_enabled`), the context-fork note (not `isolated`), the
// output requirement (a non-blank `output_schema`). Pure; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ai/session/conversation_buffers.hpp"
#include "ai/session/delegation/reports.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::delegation {

// "\n\n【角色工具权限】你只能使用以下工具：{}。…" (English "\n\n[Role tool permissions] You may only
// use: {}.…") with the tools joined by "、" in both languages.
std::string role_tool_permissions_section(std::span<const std::string> tools, bool english);

// Whether changes merge back by themselves: not when the parent is exactly "firstmate" (the
// organisation coordinator, whose user approves merges after its summary).
bool auto_merge_for(std::string_view parent_agent_id);

// The isolated workspace in `worktree` (or, when none could be made, the text that there is none)
// followed by the network and sandbox note.
std::string workspace_section(const std::optional<std::filesystem::path>& worktree,
                              const std::filesystem::path& project_root, bool english, bool auto_merge);

// "\n\n【Agent Teams】…" (one text for both languages) naming every built-in profile of the
// session's language and every configured profile as "{name}({id})", sorted, each once.
std::string agent_teams_section(const session::Session& session);

// Whether the role wants an isolated worktree: "on", "true", "per_task" and "per-task" yes; "no",
// "off", "none" and "false" no (trimmed, case counts); anything else, or no value, `fallback`.
bool parse_worktree_mode(std::optional<std::string_view> role_worktree, bool fallback);

// "\n\n【context_fork 模式】…": the sub-agent runs inside the parent's context.
std::string_view context_fork_note();

// "\n\n【结构化输出要求】\n" and the trimmed schema; empty for a blank schema.
std::string output_requirement_section(std::string_view output_schema);

// The parent's last 24 messages (a repaired copy) followed by the brief as a user message.
session::History forked_start_history(std::span<const chat::ChatMessage> parent, std::string_view brief);
// A fresh history holding only the brief (`isolated` on).
session::History isolated_start_history(std::string_view brief);

// The note a resumed run gets: the calls of the paused run, the files written so far (listed with
// " / " when there are any), the ask not to redo the work, and the parent's instruction when it
// is not blank.
std::string resume_note(const DelegationProgress& progress, bool english, std::uint64_t tool_calls_this_run,
                        std::string_view instruction);

}  // namespace zelt::delegation
