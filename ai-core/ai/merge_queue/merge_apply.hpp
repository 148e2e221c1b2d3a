// Applying one pending request of a program's merge queue: its gates (the program, the request
// still pending, the work items it depends on merged), unless forced its checks (contracts other
// pending requests still produce, the rebase of its worktree onto the main line with the
// configured conflict resolver when the main line changed the same files, files other pending
// requests change too), then the merge back of its worktree, after which the request is "merged"
// or "failed". The git work is the worktree code's (ai/worktree). Blocks the calling thread while
// git (and, in `llm` mode, the model) runs. Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "ai/config/ai_config.hpp"

namespace zelt::agent_org {

// Whether the contract, rebase and file-overlap checks run. Forcing never skips the program, the
// pending state or the dependency gate.
enum class MergeChecks : std::uint8_t { Run, Skip };

// Applies entry `entry_id` of program `org_ref` (blank: the first organisation). `config` is the
// caller's configuration; its `task.merge_conflict_resolver.mode` (and, in `llm` mode, its model)
// serves the rebase. Answers "{✅|⚠} 合并 `{id}`：{the merge back's message}"; refuses with
// "`{org_ref}` 不是 program", "合并队列中没有 `{id}`", "`{id}` 状态是 {status}，不是 pending",
// "`{id}` 依赖尚未合并：…；请先 apply 依赖项", "`{id}` 语义契约未满足：…；或传 force=true 强行合并",
// "`{key}` rebase 失败（语义冲突|语法冲突）。…", "`{id}` 变更文件与其它 pending 合并冲突：…；请先处理冲突条目，
// 或传 force=true 强行合并", "`{key}` 没有可合并的 worktree（不是 git 仓库或 worktree 已不存在）",
// or the lock's and the write's texts. A refusal leaves the queue as it was.
std::expected<std::string, std::string> apply_merge_entry(const std::filesystem::path& project_root,
                                                          std::string_view org_ref, std::string_view entry_id,
                                                          MergeChecks checks, const config::AiConfig& config);

}  // namespace zelt::agent_org
