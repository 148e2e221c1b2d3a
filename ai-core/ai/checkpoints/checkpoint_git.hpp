// The git side of checkpoints: every git command runs as an argument list (never a shell line)
// with the project root as its working folder, and the snapshot is built in a temporary index so
// the user's index, working tree and branches are never touched.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ai/checkpoints/checkpoint_store.hpp"
#include "base/error.hpp"

namespace zelt::checkpoints {

inline constexpr std::string_view kCheckpointRefPrefix = "refs/zelt-agent/checkpoints/";
inline constexpr std::string_view kCheckpointGitName = "Pelora Zelt";
inline constexpr std::string_view kCheckpointGitEmail = "checkpoint@zelt-agent.localhost";

using GitEnvironment = std::vector<std::pair<std::string, std::string>>;

// The trimmed standard output of `git <arguments>` run in `root`, with `environment` added:
// "运行 git 失败: {}" when it cannot start, "git {} 失败: {}" (arguments, standard error) on a
// non-zero exit.
Result<std::string> run_checkpoint_git(const std::filesystem::path& root, const std::vector<std::string>& arguments,
                                       const GitEnvironment& environment = {});

// The output of `git <arguments>` split at line feeds, lines trimmed, empty ones dropped.
Result<std::vector<std::string>> git_lines(const std::filesystem::path& root, const std::vector<std::string>& arguments);

// Tracked and untracked non-ignored files, relative, sorted by bytes, without duplicates.
Result<std::vector<std::string>> list_worktree_files(const std::filesystem::path& root);

struct GitSnapshot {
  GitSnapshotMeta git;
  FileSnapshotMeta files;
};

// Not a git work tree: nothing (no git command past the first ran). Otherwise the snapshot of the
// working tree as commit "zelt-agent checkpoint <id>" kept on the private ref, or the error of
// the first failing step. The temporary index is removed on every path.
std::optional<Result<GitSnapshot>> take_git_snapshot(const std::filesystem::path& root, std::string_view id);

}  // namespace zelt::checkpoints
