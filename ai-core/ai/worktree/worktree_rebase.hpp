// Bringing a worktree's branch up to date with the main checkout before it is merged: pending
// work is committed, the branch rebased onto the main HEAD, and conflicts resolved as far as
// `task.merge_conflict_resolver.mode` allows; a rebase that cannot finish is aborted, so the
// branch stays as it was. The main checkout is only read. Blocks the calling thread (git, and the
// model in `llm` mode).
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/config/ai_config.hpp"
#include "ai/config/merge_conflict_resolver_settings.hpp"

namespace zelt::worktree {

struct RebaseOutcome {
  bool rebased = false;
  std::vector<std::string> conflicts;  // failure: the unmerged files when it stopped
  std::string message;
};

// Commits the worktree of `key`, rebases its branch onto the main HEAD and resolves conflicts
// with the resolver of `mode` (never asked in `off`); aborts a rebase that does not finish.
RebaseOutcome rebase_onto_main_head(const std::filesystem::path& root, std::string_view key,
                                    config::MergeConflictResolverMode mode, const config::AiConfig& config,
                                    std::span<const std::string> produces, std::span<const std::string> consumes);

// Drives the interrupted rebase in `worktree` to its end, one stopped commit per pass, at most 12
// passes: resolves, writes back (only to regular files inside the worktree, never through a link)
// and stages each unmerged file, then continues. The pass log joined by "; ", or the error.
std::expected<std::string, std::string> rebase_conflict_loop(const std::filesystem::path& worktree,
                                                             config::MergeConflictResolverMode mode,
                                                             const config::AiConfig& config,
                                                             std::span<const std::string> produces,
                                                             std::span<const std::string> consumes);

// The merge queue's test whether a failed rebase is a purely textual conflict (true) or touches
// the contracts between work items (false): contract names trimmed and compared in ASCII lower
// case; guarded paths matched by whole components with "/".
bool is_syntax_only_conflict(std::span<const std::string> conflict_files, std::span<const std::string> produces,
                             std::span<const std::string> consumes, std::span<const std::string> guarded_paths,
                             std::span<const std::string> other_produces, std::span<const std::string> other_consumes);

}  // namespace zelt::worktree
