#include "ai/agent_org/work_item_store.hpp"

#include <algorithm>
#include <chrono>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_checks.hpp"
#include "ai/agent_org/org_folder.hpp"
#include "base/file_lock.hpp"
#include "base/utf8.hpp"

namespace zelt::agent_org {

namespace {

// How long a change waits for another change of the same item to finish.
constexpr std::chrono::milliseconds kItemLockWait{5000};

std::expected<std::filesystem::path, std::string> checked_org_dir(const std::filesystem::path& project_root,
                                                                  std::string_view org_id, std::string_view item_id) {
  if (auto id = validate_org_id(item_id); !id) return std::unexpected(std::move(id.error()));
  return org_dir(project_root, org_id);
}

// The line an unfinished item is listed by: id, status and title as stored, nothing trimmed.
std::string open_work_item_line(const WorkItem& item) {
  return fmt::format("{} [{}] {}", item.id, item.status, item.title);
}

bool is_dependency_separator(char32_t c) {
  return base::is_unicode_space(c) || c == U',' || c == U'/' || c == U';' || c == U'、' || c == U'；' || c == U'，';
}

const WorkItem* find_item(std::span<const WorkItem> items, std::string_view id) {
  const auto it = std::ranges::find(items, id, &WorkItem::id);
  return it == items.end() ? nullptr : &*it;
}

}  // namespace

std::expected<std::filesystem::path, std::string> work_item_state_path(const std::filesystem::path& project_root,
                                                                       std::string_view org_id,
                                                                       std::string_view item_id) {
  auto folder = checked_org_dir(project_root, org_id, item_id);
  if (!folder) return folder;
  return *folder / "state" / (std::string(item_id) + ".json");
}

std::expected<WorkItem, std::string> load_work_item(const std::filesystem::path& project_root, std::string_view org_id,
                                                    std::string_view item_id) {
  auto path = work_item_state_path(project_root, org_id, item_id);
  if (!path) return std::unexpected(std::move(path.error()));
  auto text = read_org_file_text(*path);
  if (!text) return std::unexpected(fmt::format("工作项 `{}` 不存在: {}", item_id, text.error()));
  auto item = work_item_from_json(*text);
  if (!item) return std::unexpected(fmt::format("解析工作项失败: {}", item.error().message));
  return std::move(*item);
}

std::expected<void, std::string> save_work_item(const std::filesystem::path& project_root, std::string_view org_id,
                                                const WorkItem& item) {
  auto path = work_item_state_path(project_root, org_id, item.id);
  if (!path) return std::unexpected(std::move(path.error()));
  return write_json_file(*path, serialize_work_item(item));
}

std::expected<WorkItem, std::string> with_work_item(
    const std::filesystem::path& project_root, std::string_view org_id, std::string_view item_id,
    const std::function<std::expected<void, std::string>(WorkItem&)>& change) {
  auto path = work_item_state_path(project_root, org_id, item_id);
  if (!path) return std::unexpected(std::move(path.error()));
  std::optional<base::FileLock> held;
  // Without a state folder there is no item, and no lock file is made for it.
  std::error_code ec;
  if (std::filesystem::is_regular_file(*path, ec)) {
    auto lock = base::FileLock::lock_within(base::FileLock::sibling_lock_path(*path), kItemLockWait);
    if (!lock) return std::unexpected(fmt::format("锁定工作项 `{}` 失败: {}", item_id, lock.error().message));
    if (!*lock) return std::unexpected(fmt::format("工作项 `{}` 正被另一操作修改，请稍后重试", item_id));
    held = std::move(*lock);
  }
  auto item = load_work_item(project_root, org_id, item_id);
  if (!item) return item;
  if (auto changed = change(*item); !changed) return std::unexpected(std::move(changed.error()));
  if (auto saved = save_work_item(project_root, org_id, *item); !saved) return std::unexpected(std::move(saved.error()));
  return item;
}

std::expected<std::string, std::string> read_work_item_brief(const std::filesystem::path& project_root,
                                                             std::string_view org_id, std::string_view item_id) {
  auto folder = checked_org_dir(project_root, org_id, item_id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  const auto path = *folder / "briefs" / (std::string(item_id) + ".md");
  auto text = read_org_file_text(path);
  if (text && !base::is_valid_utf8(*text)) text = std::unexpected(std::string("stream did not contain valid UTF-8"));
  if (!text) return std::unexpected(fmt::format("读取工作项 brief 失败 {}: {}", path.string(), text.error()));
  return text;
}

std::expected<WorkItem, std::string> set_produces_consumes(const std::filesystem::path& project_root,
                                                           std::string_view org_id, std::string_view item_id,
                                                           std::span<const std::string> produces,
                                                           std::span<const std::string> consumes) {
  const auto tidy = [](std::span<const std::string> names) {
    std::set<std::string> kept;
    for (const auto& name : names)
      if (const auto trimmed = base::trim_unicode_space(name); !trimmed.empty()) kept.emplace(trimmed);
    return std::vector<std::string>(kept.begin(), kept.end());
  };
  return with_work_item(project_root, org_id, item_id, [&](WorkItem& item) -> std::expected<void, std::string> {
    item.produces = tidy(produces);
    item.consumes = tidy(consumes);
    item.updated_at = now_local_timestamp();
    return {};
  });
}

std::vector<WorkItem> retain_open_work_items(std::vector<WorkItem> items) {
  std::erase_if(items, [](const WorkItem& item) { return !is_open_work_status(item.status); });
  return items;
}

std::vector<std::string> unfinished_work_item_lines(std::vector<WorkItem> items) {
  std::vector<std::string> lines;
  for (const auto& item : items)
    if (is_open_work_status(item.status)) lines.push_back(open_work_item_line(item));
  return lines;
}

std::vector<std::string> open_items_of_roles(std::span<const WorkItem> items, std::span<const std::string> roles) {
  std::vector<std::string> lines;
  for (const auto& item : items)
    if (is_open_work_status(item.status) && std::ranges::find(roles, item.role) != roles.end())
      lines.push_back(open_work_item_line(item));
  return lines;
}

std::expected<std::vector<WorkItem>, std::string> list_org_state_entries(const std::filesystem::path& project_root,
                                                                         const OrgDefinition& org) {
  auto folder = org_dir(project_root, org.id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  std::vector<WorkItem> items;
  std::error_code ec;
  std::filesystem::directory_iterator entries(*folder / "state", ec);
  for (const std::filesystem::directory_iterator end; !ec && entries != end; entries.increment(ec)) {
    if (entries->path().extension() != ".json") continue;
    auto text = read_org_file_text(entries->path());
    if (!text) continue;
    if (auto item = work_item_from_json(*text)) items.push_back(std::move(*item));
  }
  std::ranges::sort(items, [](const WorkItem& a, const WorkItem& b) {
    return std::tie(a.updated_at, a.id) > std::tie(b.updated_at, b.id);
  });
  return items;
}

std::expected<std::vector<WorkItem>, std::string> list_current_org_state(const std::filesystem::path& project_root,
                                                                         std::string_view org_ref) {
  auto org = resolve_current_org(project_root, org_ref);
  if (!org) return std::unexpected(std::move(org.error()));
  return list_org_state_entries(project_root, *org);
}

std::vector<WorkItem> list_program_children(const std::filesystem::path& project_root, const OrgDefinition& program,
                                            std::string_view parent_id) {
  std::vector<WorkItem> children;
  for (const auto& team_id : program.teams) {
    auto items = list_current_org_state(project_root, team_id);
    if (!items) continue;
    for (auto& item : *items)
      if (item.parent_item == parent_id) children.push_back(std::move(item));
  }
  return children;
}

std::vector<std::string> dependency_ids(std::string_view depends_on, std::span<const WorkItem> items) {
  std::vector<std::string> ids;
  std::string word;
  const auto take = [&] {
    const auto trimmed = base::trim_unicode_space(word);
    if (!trimmed.empty() && find_item(items, trimmed) && std::ranges::find(ids, trimmed) == ids.end())
      ids.emplace_back(trimmed);
    word.clear();
  };
  const std::string text = base::decode_utf8_lossy(depends_on);
  base::for_each_code_point(text, [&](char32_t c) {
    if (is_dependency_separator(c)) take();
    else base::append_utf8(word, c);
  });
  take();
  return ids;
}

std::vector<std::string> unfinished_dependency_labels(const WorkItem& item, std::span<const WorkItem> items) {
  std::vector<std::string> labels;
  for (const auto& id : dependency_ids(item.depends_on, items))
    if (const WorkItem* named = find_item(items, id); named && named->status != "done")
      labels.push_back(fmt::format("{}({})", id, named->status));
  return labels;
}

bool work_item_ready(std::span<const WorkItem> items, const WorkItem& item) {
  if (item.status != "planned" && item.status != "running" && item.status != "dispatched") return false;
  return std::ranges::all_of(dependency_ids(item.depends_on, items), [&](const std::string& id) {
    const WorkItem* named = find_item(items, id);
    return named && named->status == "done";
  });
}

}  // namespace zelt::agent_org
