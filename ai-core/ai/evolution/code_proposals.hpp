// Code proposals: a patch to the project's source (a unified diff in git's format) that the agent
// files for a person to try. The patch must stay inside a narrow scope (prompt templates, tool
// descriptions, context strategy, skill files) and carry no evaluation or gate marker; it is
// stored untouched as `proposals/{id}.patch` beside its record `proposals/{id}.json` in the
// self-evolution store, and nothing here ever applies, builds or runs it. The worktree, CI and
// merge steps are in proposal_worktree.hpp.
//
// No lock guards the proposal files: two changes of one proposal at once end with the record saved
// last; each file is replaced atomically. Errors are the message texts. Any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "ai/self_evolution/proposal.hpp"
#include "base/error.hpp"

namespace zelt::evolution {

inline constexpr std::size_t kProposalPatchBytes = 262144;
inline constexpr std::size_t kProposalMaxFiles = 20;

// The trimmed id when it is non-empty ASCII letters, digits, '-' and '_'; "非法 proposal id: {}"
// otherwise. Every path built from a proposal id passes here first.
Result<std::string> validate_proposal_id(std::string_view id);

// The stored proposal of `id`: the id's refusal (no file read), "读取 proposal {path} 失败: {error}",
// "解析 proposal {id} 失败: {error}".
Result<self_evolution::Proposal> load_proposal(std::string_view id);

// The full path of the proposal's patch file: the store folder joined with `patch_path`, refused
// ("补丁路径越出自进化目录: {}") unless it stays inside the store folder, compared as paths.
Result<std::filesystem::path> proposal_patch_file(const self_evolution::Proposal& proposal);

// The patch text as stored: "读取补丁 {path} 失败: {error}", or the path's refusal.
Result<std::string> read_proposal_patch(const self_evolution::Proposal& proposal);

// Writes the record to `proposals/{id}.json` (indented by two spaces, every key in order):
// "序列化 proposal 失败: {}" or the store writer's error.
Result<void> save_proposal(const self_evolution::Proposal& proposal);

// The path trimmed, every leading "./" removed; "补丁路径非法: {path as received}" when that is
// empty, contains "..", or begins with "/".
Result<std::string> normalize_patch_path(std::string_view path);

// Whether the normalised repository path may be changed by a code proposal (first matching rule of
// the scope table wins; byte-wise, case-sensitive).
bool proposal_path_allowed(std::string_view path);

// Checks and stores a patch: "📝 已登记代码提案 {id}（{n} 个文件；补丁已落盘，未应用、未执行）。…", or the
// first refusal (size, markers, file headers, count, scope), leaving no file behind. The base
// commit is the HEAD of the configured project root when git names one, else null.
Result<std::string> propose_code(std::string_view title, std::string_view hypothesis, std::string_view patch,
                                 std::string_view actor);

// The newest `limit` proposals as the read-only listing, or "暂无代码提案。". Records that do not
// read are passed over. Never fails.
std::string list_proposals(std::size_t limit);

// The proposal's detail with its patch text, or the load's or the patch's error.
Result<std::string> show_proposal(std::string_view id);

// Records a person's verdict ("accepted", "rejected" or "abandoned", exactly) and an optional note.
// A merged proposal keeps its status: "已合并的提案不能再改 review 状态".
Result<std::string> review_proposal(std::string_view id, std::string_view verdict, std::string_view note);

}  // namespace zelt::evolution
