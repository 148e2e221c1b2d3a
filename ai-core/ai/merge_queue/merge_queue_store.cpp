#include "ai/merge_queue/merge_queue_store.hpp"

#include <fmt/format.h>

#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "base/utf8.hpp"

namespace zelt::agent_org {

std::expected<std::filesystem::path, std::string> merge_queue_path(const std::filesystem::path& project_root,
                                                                   std::string_view org_id) {
  auto folder = org_dir(project_root, org_id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  return *folder / "merge_queue.json";
}

MergeQueue load_merge_queue(const std::filesystem::path& project_root, std::string_view org_id) {
  auto path = merge_queue_path(project_root, org_id);
  if (!path) return {};
  auto text = read_org_file_text(*path);
  if (!text) return {};
  auto queue = merge_queue_from_json(*text);
  return queue ? std::move(*queue) : MergeQueue{};
}

std::expected<void, std::string> save_merge_queue(const std::filesystem::path& project_root, std::string_view org_id,
                                                  const MergeQueue& queue) {
  auto path = merge_queue_path(project_root, org_id);
  if (!path) return std::unexpected(std::move(path.error()));
  return write_org_file(*path, merge_queue_text(queue));
}

std::expected<base::FileLock, std::string> lock_merge_queue(const std::filesystem::path& project_root,
                                                            std::string_view org_id, std::chrono::milliseconds wait) {
  auto path = merge_queue_path(project_root, org_id);
  if (!path) return std::unexpected(std::move(path.error()));
  const auto lock_path = base::FileLock::sibling_lock_path(*path);
  auto lock = base::FileLock::lock_within(lock_path, wait);
  if (!lock) return std::unexpected(std::move(lock.error().message));
  if (!*lock)
    return std::unexpected(
        fmt::format("合并队列正被另一个进程修改（{}，等待 {}ms）；请稍后重试", lock_path.string(), wait.count()));
  return std::move(**lock);
}

std::vector<WorkItem> program_work_items(const std::filesystem::path& project_root, const OrgDefinition& org) {
  std::vector<WorkItem> items;
  const auto add = [&](const OrgDefinition& definition) {
    if (auto listed = list_org_state_entries(project_root, definition))
      items.insert(items.end(), std::make_move_iterator(listed->begin()), std::make_move_iterator(listed->end()));
  };
  add(org);
  for (const auto& team : org.teams) {
    // A blank id would name the project's first organisation.
    if (base::is_unicode_blank(team)) continue;
    if (auto sub = resolve_current_org(project_root, team)) add(*sub);
  }
  return items;
}

}  // namespace zelt::agent_org
