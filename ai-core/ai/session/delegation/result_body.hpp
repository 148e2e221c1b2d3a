// The text a finished delegation attempt hands back to the parent agent, its result body: who
// did what and how it ended, the handoff summary, the files written, a completion note and what
// became of the delegation's isolated worktree. Settling the worktree (merging it back, queueing
// it for review, cleaning it up or leaving it) happens while the body is composed. The parts are
// pure functions of their inputs; the settlement reaches the project only through
// WorkspaceOperations (end_seams.hpp). Driver thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ai/session/delegation/end_seams.hpp"

namespace zelt::delegation {

// " · 模型 {model}", or empty without a model.
std::string model_text(const std::optional<std::string>& model);

// The task as one line for texts: every line feed a space, cut to its first 120 characters with
// "…" appended only when it was longer.
std::string task_excerpt(std::string_view task);

// "{icon} [{agent}]{model text} {title}：{task excerpt}\n{summary}".
std::string result_body_header(std::string_view icon, std::string_view agent_name, std::string_view model_text,
                               std::string_view title, std::string_view task, std::string_view summary);

// "\n已写文件（{n} 个）：{first 8 paths joined by ", "}{" …" from 9 files}" (English "\nFiles
// written ({n}): …"); empty when no file was written or the summary names any of them.
std::string files_written_note(std::span<const std::string> files, std::string_view summary, bool english);

// The note that the task is done and must not be delegated again (completed attempts only).
std::string_view completion_note(bool english);

// What the worktree settlement needs to know of the delegation and its parent session.
struct WorktreeSettlement {
  bool uses_worktree = false;  // the delegation's worktree flag
  std::optional<std::string> project_root;
  std::optional<std::string> org_id;  // the parent session's organisation
  std::string parent_agent_id;
  std::optional<std::string> team_id;  // the delegation's team
  std::string agent_id;
  std::string task;
  std::optional<std::string> work_item_id;
  bool completed = false;
  bool english = false;
};

// Settles the delegation's worktree and gives the body's worktree section:
// - no worktree flag: the note that the role used none (the work ran in the main workspace);
// - no project root: nothing;
// - a program organisation: a failed attempt keeps worktree and branch; a completed one with
//   changes is queued for merging (or says why it could not be), without changes its worktree
//   and branch are removed;
// - a parent agent "firstmate": nothing is merged, the reviewer and the user decide;
// - else the worktree is merged back (kept after a failed attempt) and the merge's message with
//   its conflicting files is given, or the note that the project used no worktree.
std::string settle_delegation_worktree(const WorktreeSettlement& settlement, WorkspaceOperations& workspace);

}  // namespace zelt::delegation
