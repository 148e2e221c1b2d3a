// Isolated git worktrees: a delegated sub-agent, an unattended task or a work item writes in a
// worktree of the project on a branch of its own, under `<root>/.zelt-agent/worktrees/<slug>`,
// and its work is committed and merged back into the user's checkout afterwards, under the
// workspace leases of the root and of its `.git` folder. This file owns the naming of worktrees
// and branches and the operations on them. Every operation blocks its thread while git runs; the
// creation and the removal of worktrees wait for those of other threads and processes in the same
// repository (git's list of worktrees changes one entry at a time), and the merge back waits for
// others (the leases, 30 s each).
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_lock.hpp"

namespace zelt::worktree {

// The key of a unit of isolated work: "{prefix}__{key}" with the prefix trimmed when a prefix is
// given and not blank, else the key. The one naming rule of a delegation's registration and its
// settlement (a team or organisation in front of an agent or work-item name).
std::string worktree_branch_name(const std::optional<std::string>& prefix, std::string_view key);

// `<root>/.zelt-agent/worktrees/<slug>`.
std::filesystem::path worktree_path(const std::filesystem::path& root, std::string_view slug);

// "zelt-agent/delegation-{slug}" with the key's slug (agent_org::slugify_for_branch).
std::string worktree_branch(std::string_view key);

// What a merge back did.
struct MergeOutcome {
  bool merged = false;  // merged and the worktree removed
  std::string message;  // one sentence for the user
  std::vector<std::string> conflicts;      // unmerged files of a failed merge
  std::vector<std::string> changed_files;  // files between the main HEAD and the branch
  std::optional<std::filesystem::path> worktree;  // the folder when it was kept
};

// Where a worktree stands.
struct WorktreeStatus {
  std::string key;
  std::filesystem::path worktree;
  std::string branch;
  std::vector<std::string> dirty_files;          // uncommitted, renames by their new name
  std::vector<std::string> changed_files;        // the branch against the main HEAD
  std::vector<std::string> conflict_candidates;  // also changed on the main line since the fork
  std::vector<std::string> writers;              // background writers still inside the worktree
};

// Why no worktree was made.
struct WorktreeRefusal {
  enum class Cause {
    NoFolder,        // the root is not an existing folder
    EmptyName,       // the key's slug is empty (its folder would be the worktrees folder itself)
    NotGitCheckout,  // the root is not a git checkout
    GitFailed,       // "git worktree add" failed; `detail` holds git's error
  };
  Cause cause = Cause::NoFolder;
  std::string detail;
  bool operator==(const WorktreeRefusal&) const = default;
};

// git writes a worktree's entry under `.git/worktrees/` file by file and deletes it the same way,
// and every git command that lists the worktrees (worktree add and remove, branch -f and -D) dies
// when it meets an entry another process is writing or removing ("failed to read
// .git/worktrees/<id>/commondir"). So the changes to the worktree list of one repository are made
// one at a time, across processes and threads, under a lock file in the repository's common git
// folder (where git status never shows it, and which every checkout of the repository shares);
// holders wait for each other, and each holds it only while its git commands run. When git cannot
// name that folder or the lock file cannot be opened, that is logged and the change goes ahead
// unguarded (nothing is returned). Every change to a repository's worktrees takes it: the
// delegations' worktrees here and the candidate worktrees of self-evolution.
std::optional<base::FileLock> lock_worktree_list(const std::filesystem::path& root);

// The worktree of `key`: reused unchanged when it is live (a `.git` file inside), else made with
// "git worktree add -B <branch>" at the main HEAD, after any creation or removal of a worktree of
// the same repository under way in another thread or process. The refusal (logged on "ai.worktree")
// when the root is no folder or no git checkout, when the key's slug is empty or when git fails;
// the caller then lets the work run in the project.
std::expected<std::filesystem::path, WorktreeRefusal> create_isolated_worktree(const std::filesystem::path& root,
                                                                               std::string_view key);

// A readable report of what the worktree would bring (branch commits and patch, uncommitted
// changes, new files, their diff), cut to `max_chars` characters with "\n…（diff 已截断）".
// New files are read only when they are regular files inside the worktree, never through a link.
std::expected<std::string, std::string> preview_worktree_diff(const std::filesystem::path& root, std::string_view key,
                                                              std::size_t max_chars);

// None when the root is no git checkout or the worktree is not live.
std::optional<WorktreeStatus> worktree_conflicts(const std::filesystem::path& root, std::string_view key);

// Whether a live worktree holds uncommitted changes or its branch commits against the main HEAD.
bool worktree_has_changes(const std::filesystem::path& root, std::string_view key);

// Commits the worktree's work (`succeeded`: the work completed; failed work is kept
// uncommitted), merges the branch into the main checkout and removes worktree and branch; a
// conflict is aborted so the main checkout stays clean. The agent's change log is no part of the
// commit: after a merge the lines the worktree's log gained are appended to the main checkout's. Holds the leases of the root and of
// `<root>/.git` (interactive unless the thread runs background task work) until it returns;
// background writers inside the worktree block it. None when the root is no git checkout or the
// worktree folder does not exist.
std::optional<MergeOutcome> merge_back_worktree(const std::filesystem::path& root, std::string_view key, bool succeeded);

// Removes the worktree (unless background writers are still inside it) and deletes its branch,
// after any creation or removal of a worktree of the same repository under way in another thread
// or process; results of git are ignored.
void cleanup_worktree(const std::filesystem::path& root, std::string_view key);

}  // namespace zelt::worktree
