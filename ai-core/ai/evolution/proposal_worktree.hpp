// The steps a person takes a stored code proposal through after it was filed: a candidate git
// worktree of the project at the proposal's base commit on the branch "p2/{id}", with the patch
// applied and nothing built or run; the CI result the person ran themselves; and the commit they
// merged, which is only checked to exist. Worktrees live in `.zelt-agent/p2-worktrees/{id}` of the
// project root; adding and removing them runs with the repository's hooks off.
//
// No lock is taken: concurrent steps on one proposal end with the record saved last. The git
// commands run one after another on the caller's thread. Errors are the message texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zelt::evolution {

inline constexpr std::size_t kCiLogTailBytes = 16384;

// The candidate worktree of the proposal with its patch applied: "已创建候选工作树 {path}（分支 {branch}）…",
// "候选工作树已存在：{}" (no git run) when the record names one, or the first failure. A failure after
// the worktree was added removes it and deletes its branch before answering.
Result<std::string> create_proposal_worktree(std::string_view id);

// Removes a half-made worktree and its branch, ignoring both results.
void discard_proposal_worktree(const std::filesystem::path& root, const std::filesystem::path& worktree,
                               std::string_view branch);

// Removes the recorded worktree and keeps its branch for inspection: "已移除候选工作树 {}（分支保留供检查）",
// "该提案没有候选工作树", or git's error (the record unchanged).
Result<std::string> remove_proposal_worktree(std::string_view id);

// The last `limit` bytes of the trimmed log starting on a character boundary, after "…" when cut;
// none for a blank log.
std::optional<std::string> ci_log_tail(std::string_view log, std::size_t limit = kCiLogTailBytes);

// Records a CI run the person made (the command is never run here): status ci_passed for exit code
// 0, else ci_failed. Refused for an abandoned, rejected or merged proposal and for a blank command.
Result<std::string> record_ci(std::string_view id, std::string_view command, std::int32_t exit_code,
                              std::string_view log, std::string_view note);

// Records the commit a person merged once passing CI evidence is recorded: 7 to 40 hexadecimal
// digits, checked with git to name a commit of the project. Status merged.
Result<std::string> record_merge(std::string_view id, std::string_view commit, std::string_view note);

}  // namespace zelt::evolution
