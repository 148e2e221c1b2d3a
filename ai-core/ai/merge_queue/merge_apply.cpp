#include "ai/merge_queue/merge_apply.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/agent_org/merge_queue.hpp"
#include "ai/merge_queue/merge_queue_store.hpp"
#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "ai/worktree/isolated_worktree.hpp"
#include "ai/worktree/worktree_rebase.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::agent_org {

namespace {

namespace fs = std::filesystem;
using config::MergeConflictResolverMode;
using Reports = std::map<std::string, MergeQueueEntryLists, std::less<>>;

constexpr std::size_t kOverlapFiles = 8;
constexpr std::size_t kOverlapTaskChars = 40;

bool is_pending(const MergeQueueEntry& entry) { return entry.status == "pending"; }

std::set<std::string, std::less<>> sorted_set(const std::vector<std::string>& names) {
  return {names.begin(), names.end()};
}

// Names of `a` (sorted, once each) that `b` also holds.
std::vector<std::string> common_names(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> out;
  const auto other = sorted_set(b);
  for (const auto& name : sorted_set(a))
    if (other.contains(name)) out.push_back(name);
  return out;
}

std::string_view resolver_advice(MergeConflictResolverMode mode) {
  switch (mode) {
    case MergeConflictResolverMode::Off: return "可手动开启 task.merge_conflict_resolver.mode=ast|llm 再试，或 force=true";
    case MergeConflictResolverMode::Ast: return "已尝试 AST 自动解仍失败；可改 mode=llm、人工拆分或 force=true";
    case MergeConflictResolverMode::Llm: return "已尝试 AST+LLM 仍失败；请人工拆分契约/文件或 force=true";
  }
  return {};
}

// Notes on the work items `entry`'s item depends on that still wait in the queue.
std::vector<std::string> unmerged_dependencies(const MergeQueueEntry& entry, const MergeQueue& queue,
                                               const std::vector<WorkItem>& items) {
  std::vector<std::string> notes;
  if (!entry.work_item_id || base::is_unicode_blank(*entry.work_item_id)) return notes;
  const auto item = std::ranges::find(items, *entry.work_item_id, &WorkItem::id);
  if (item == items.end()) return notes;
  for (const auto& dependency : dependency_ids(item->depends_on, items)) {
    const auto waiting = std::ranges::find_if(queue, [&](const MergeQueueEntry& other) {
      return is_pending(other) && other.work_item_id == dependency;
    });
    if (waiting != queue.end()) notes.push_back(fmt::format("work_item={}（merge `{}`）", dependency, waiting->id));
  }
  return notes;
}

// What each pending entry's worktree changed, asked once per key: its changed files (the
// branch's and the uncommitted ones, once each) and those the main line changed too.
Reports change_reports(const fs::path& root, const MergeQueue& queue) {
  Reports reports;
  for (const auto& entry : queue) {
    if (!is_pending(entry)) continue;
    const std::string key(merge_entry_key(entry));
    if (reports.contains(key)) continue;
    MergeQueueEntryLists lists;
    if (auto status = worktree::worktree_conflicts(root, key)) {
      std::vector<std::string>& files = lists.first;
      for (auto* part : {&status->changed_files, &status->dirty_files})
        for (auto& file : *part)
          if (std::ranges::find(files, file) == files.end()) files.push_back(file);
      lists.second = std::move(status->conflict_candidates);
    }
    reports.emplace(key, std::move(lists));
  }
  return reports;
}

std::optional<std::string> rebase_refusal(const fs::path& root, const MergeQueueEntry& entry, const MergeQueue& pending,
                                          const config::AiConfig& config) {
  const MergeConflictResolverMode mode = config.task.merge_conflict_resolver.mode;
  std::vector<std::string> other_produces, other_consumes;
  for (const auto& other : pending) {
    if (other.id == entry.id) continue;
    other_produces.insert(other_produces.end(), other.produces.begin(), other.produces.end());
    other_consumes.insert(other_consumes.end(), other.consumes.begin(), other.consumes.end());
  }
  const std::string key(merge_entry_key(entry));
  const auto rebased = worktree::rebase_onto_main_head(root, key, mode, config, entry.produces, entry.consumes);
  if (rebased.rebased) return std::nullopt;
  const bool syntax = worktree::is_syntax_only_conflict(rebased.conflicts, entry.produces, entry.consumes, {},
                                                        other_produces, other_consumes);
  return fmt::format("`{}` rebase 失败（{}）。冲突文件：{}；produces=[{}] consumes=[{}]；{}；{}。详情：{}", key,
                     syntax ? "语法冲突" : "语义冲突",
                     rebased.conflicts.empty() ? std::string("（未列出）") : fmt::format("{}", fmt::join(rebased.conflicts, ", ")),
                     fmt::join(entry.produces, ", "), fmt::join(entry.consumes, ", "),
                     syntax ? "语法冲突可人工拆分后重试" : "请协调契约生产者/消费者（补 depends_on 或 revise produces/consumes）",
                     resolver_advice(mode), rebased.message);
}

// The contract, rebase and overlap checks, in this order; the first refusal.
std::optional<std::string> merge_checks(const fs::path& root, const MergeQueueEntry& entry, const MergeQueue& queue,
                                        const config::AiConfig& config) {
  MergeQueue pending;
  std::ranges::copy_if(queue, std::back_inserter(pending), is_pending);
  std::vector<std::string> notes;
  for (const auto& other : pending) {
    if (other.id == entry.id) continue;
    if (const auto shared = common_names(entry.consumes, other.produces); !shared.empty())
      notes.push_back(fmt::format("契约 [{}] 仍由 pending `{}` produces（建议先 apply 该条目或补 depends_on）",
                                  fmt::join(shared, ", "), other.id));
  }
  if (!notes.empty()) return fmt::format("`{}` 语义契约未满足：{}；或传 force=true 强行合并", entry.id, fmt::join(notes, "；"));

  const Reports reports = change_reports(root, pending);
  const auto [files, main_line_overlap] = merge_queue_entry_lists(reports, entry);
  if (!main_line_overlap.empty())
    if (auto refused = rebase_refusal(root, entry, pending, config)) return refused;

  for (const auto& other : pending) {
    if (other.id == entry.id) continue;
    auto shared = common_names(files, merge_queue_entry_lists(reports, other).first);
    if (shared.empty()) continue;
    shared.resize(std::min(shared.size(), kOverlapFiles));
    notes.push_back(fmt::format("与 pending `{}`（{}）重叠：{}", other.id, base::prefix_chars(other.task, kOverlapTaskChars),
                                fmt::join(shared, ", ")));
  }
  if (!notes.empty())
    return fmt::format("`{}` 变更文件与其它 pending 合并冲突：{}；请先处理冲突条目，或传 force=true 强行合并", entry.id,
                       fmt::join(notes, "；"));
  return std::nullopt;
}

}  // namespace

std::expected<std::string, std::string> apply_merge_entry(const fs::path& project_root, std::string_view org_ref,
                                                          std::string_view entry_id, MergeChecks checks,
                                                          const config::AiConfig& config) {
  auto org = resolve_current_org(project_root, org_ref);
  if (!org) return std::unexpected(std::move(org.error()));
  if (org->kind != OrgKind::Program) return std::unexpected(fmt::format("`{}` 不是 program", org_ref));
  MergeQueue queue;
  {
    auto lock = lock_merge_queue(project_root, org->id);
    if (!lock) return std::unexpected(std::move(lock.error()));
    queue = load_merge_queue(project_root, org->id);
  }
  const auto found = std::ranges::find(queue, entry_id, &MergeQueueEntry::id);
  if (found == queue.end()) return std::unexpected(fmt::format("合并队列中没有 `{}`", entry_id));
  const MergeQueueEntry entry = *found;
  if (!is_pending(entry))
    return std::unexpected(fmt::format("`{}` 状态是 {}，不是 pending", entry.id, entry.status));
  if (const auto notes = unmerged_dependencies(entry, queue, program_work_items(project_root, *org)); !notes.empty())
    return std::unexpected(fmt::format("`{}` 依赖尚未合并：{}；请先 apply 依赖项", entry.id, fmt::join(notes, "、")));
  if (checks == MergeChecks::Run)
    if (auto refused = merge_checks(project_root, entry, queue, config)) return std::unexpected(std::move(*refused));

  const std::string key(merge_entry_key(entry));
  const auto merged = worktree::merge_back_worktree(project_root, key, true);
  if (!merged)
    return std::unexpected(fmt::format("`{}` 没有可合并的 worktree（不是 git 仓库或 worktree 已不存在）", key));
  {
    auto lock = lock_merge_queue(project_root, org->id);
    if (!lock) return std::unexpected(std::move(lock.error()));
    queue = load_merge_queue(project_root, org->id);
    const auto stored = std::ranges::find(queue, entry.id, &MergeQueueEntry::id);
    if (stored != queue.end()) stored->status = merged->merged ? "merged" : "failed";
    if (auto saved = save_merge_queue(project_root, org->id, queue); !saved) return std::unexpected(saved.error());
  }
  return fmt::format("{} 合并 `{}`：{}", merged->merged ? "✅" : "⚠", entry.id, merged->message);
}

}  // namespace zelt::agent_org
