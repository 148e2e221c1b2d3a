// The one place that starts git for the isolated worktrees. Every ordinary call runs with a fixed
// identity, the repository's hooks off and the user's global and system configuration hidden, so
// only the repository's own configuration applies. Arguments are always a list, never a shell
// line. The calls keep no state and may run on any thread; each blocks until git exits, without
// a time limit. Serialising work on one repository is the callers' task (the workspace lease).
#pragma once

#include <expected>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::worktree {

// The identity of the commits the agent makes.
inline constexpr std::string_view kGitIdentityName = "zelt-agent";
inline constexpr std::string_view kGitIdentityEmail = "zelt-agent@localhost";

// Git's output on success, its error text otherwise; both decoded as UTF-8 (bad sequences
// replaced) and trimmed of Unicode white space.
using GitResult = std::expected<std::string, std::string>;

// Runs git in `folder` with "-c core.hooksPath=/dev/null" before `args`, the identity in
// GIT_AUTHOR_*/GIT_COMMITTER_* and GIT_CONFIG_GLOBAL/GIT_CONFIG_SYSTEM on the null device.
// Exit 0: standard output. Else standard error, or standard output when standard error is blank.
// Not startable: "无法执行 git：{}" with the system's reason.
GitResult run_git(const std::filesystem::path& folder, const std::vector<std::string>& args);
GitResult run_git(const std::filesystem::path& folder, std::initializer_list<std::string_view> args);

// Continues an interrupted rebase without an editor ("-c core.editor=true", GIT_EDITOR and
// EDITOR "true"), with the user's own configuration but with hooks off: the files were written
// by the model, and a hook would run them outside the shell tool's gate. Success: standard
// output, or standard error when that is empty; failure: standard error, or standard output;
// not startable: the system's reason alone.
GitResult rebase_continue(const std::filesystem::path& folder);

// The lines of `text` split at line feeds, each trimmed, blank ones dropped.
std::vector<std::string> git_line_list(std::string_view text);

// The files git lists as unmerged in `folder`; empty when git fails.
std::vector<std::string> unmerged_files(const std::filesystem::path& folder);

// Commits everything pending in `folder` but the agent's change log ("zelt-agent: 委派 {label}
// 工作区变更"): true when a commit was made, false when nothing was pending (nor anything to
// commit); git's error else.
std::expected<bool, std::string> commit_worktree_changes(const std::filesystem::path& folder, std::string_view label);

// True when `folder` holds an entry `.git` (a folder in a main checkout, a file in a worktree).
bool is_git_checkout(const std::filesystem::path& folder);

}  // namespace zelt::worktree
