#include "ai/merge_queue/merge_requests.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <set>

#include <fmt/format.h>

#include "ai/merge_queue/merge_queue_store.hpp"
#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "ai/worktree/isolated_worktree.hpp"
#include "base/text_truncate.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"

namespace zelt::agent_org {

namespace {

constexpr std::size_t kTaskChars = 200;

std::string new_merge_id() {
  return fmt::format("merge-{}-{}", base::local_time_text(std::chrono::system_clock::now(), "%Y%m%d-%H%M%S"),
                     base::uuid_v4().substr(0, 6));
}

const WorkItem* find_item(const std::vector<WorkItem>& items, std::string_view id) {
  const auto found = std::ranges::find(items, id, &WorkItem::id);
  return found == items.end() ? nullptr : &*found;
}

// The place of each pending work item in the dependency order: repeatedly the smallest id whose
// dependencies are all placed. Items of a cycle get none.
std::map<std::string, std::size_t, std::less<>> dependency_positions(const MergeQueue& queue,
                                                                     const std::vector<WorkItem>& items) {
  std::set<std::string, std::less<>> nodes;
  for (const auto& entry : queue)
    if (entry.status == "pending" && entry.work_item_id && !entry.work_item_id->empty()) nodes.insert(*entry.work_item_id);
  std::map<std::string, std::size_t, std::less<>> waiting;               // node → unplaced dependencies
  std::map<std::string, std::vector<std::string>, std::less<>> dependants;  // dependency → nodes
  for (const auto& node : nodes) {
    waiting[node] = 0;
    const WorkItem* item = find_item(items, node);
    if (!item) continue;
    for (auto& dependency : dependency_ids(item->depends_on, items))
      if (nodes.contains(dependency)) {
        ++waiting[node];
        dependants[dependency].push_back(node);
      }
  }
  std::set<std::string, std::less<>> ready;
  for (const auto& [node, count] : waiting)
    if (count == 0) ready.insert(node);
  std::map<std::string, std::size_t, std::less<>> positions;
  while (!ready.empty()) {
    const std::string node = *ready.begin();
    ready.erase(ready.begin());
    positions.emplace(node, positions.size());
    for (const auto& next : dependants[node])
      if (--waiting[next] == 0) ready.insert(next);
  }
  return positions;
}

}  // namespace

std::expected<MergeQueueEntry, std::string> enqueue_merge_request(const std::filesystem::path& project_root,
                                                                  std::string_view org_ref, std::string_view agent_id,
                                                                  std::string_view team_id, std::string_view task,
                                                                  const std::optional<std::string>& work_item_id) {
  auto org = resolve_current_org(project_root, org_ref);
  if (!org) return std::unexpected(std::move(org.error()));
  if (org->kind != OrgKind::Program) return std::unexpected(fmt::format("`{}` 不是 program", org_ref));
  auto lock = lock_merge_queue(project_root, org->id);
  if (!lock) return std::unexpected(std::move(lock.error()));
  MergeQueue queue = load_merge_queue(project_root, org->id);
  const std::string cut(base::prefix_chars(task, kTaskChars));
  std::optional<std::string> item_id;
  if (work_item_id && !base::is_unicode_blank(*work_item_id)) item_id = std::string(base::trim_unicode_space(*work_item_id));
  for (const auto& entry : queue)
    if (entry.status == "pending" && entry.agent_id == agent_id && entry.team_id == team_id && entry.task == cut)
      return entry;

  MergeQueueEntry entry;
  if (item_id) {
    const auto items = program_work_items(project_root, *org);
    if (const WorkItem* item = find_item(items, *item_id)) {
      entry.produces = item->produces;
      entry.consumes = item->consumes;
    }
  }
  entry.id = new_merge_id();
  entry.agent_id = std::string(agent_id);
  entry.team_id = std::string(team_id);
  entry.task = cut;
  entry.created_at = now_local_timestamp();
  entry.status = "pending";
  entry.worktree_key = worktree::worktree_branch_name(std::string(team_id), agent_id);
  entry.work_item_id = std::move(item_id);
  queue.push_back(entry);
  if (auto saved = save_merge_queue(project_root, org->id, queue); !saved) return std::unexpected(saved.error());
  return entry;
}

MergeQueue list_merge_queue(const std::filesystem::path& project_root, std::string_view org_ref) {
  auto org = resolve_current_org(project_root, org_ref);
  const std::vector<WorkItem> items = org ? program_work_items(project_root, *org) : std::vector<WorkItem>{};
  MergeQueue queue =
      load_merge_queue(project_root, org ? std::string_view(org->id) : base::trim_unicode_space(org_ref));
  const auto positions = dependency_positions(queue, items);
  const auto position = [&](const MergeQueueEntry& entry) -> std::size_t {
    if (entry.status != "pending" || !entry.work_item_id) return SIZE_MAX;
    const auto found = positions.find(*entry.work_item_id);
    return found == positions.end() ? SIZE_MAX : found->second;
  };
  std::ranges::stable_sort(queue, [&](const MergeQueueEntry& a, const MergeQueueEntry& b) {
    const bool a_pending = a.status == "pending", b_pending = b.status == "pending";
    if (a_pending != b_pending) return a_pending;
    const std::size_t pa = position(a), pb = position(b);
    if (pa != pb) return pa < pb;
    return a.created_at < b.created_at;
  });
  return queue;
}

}  // namespace zelt::agent_org
