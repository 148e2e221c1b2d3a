// The backlog of an organisation, as stored: each work item in `state/<id>.json` of the
// organisation's folder (keys in byte order), its brief in `briefs/<id>.md`, and the queries over
// a list of items that the gates, the listings and the teams use (open items, dependencies,
// children of a program item, readiness). The load and save steps take the item's sibling lock
// (`state/<id>.json.lock`, waited for a few seconds) through `with_work_item`, so two changes of
// one item never lose each other. Any thread; errors are the texts shown to the user and the model.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/agent_org/org_definition.hpp"
#include "ai/agent_org/work_item.hpp"

namespace zelt::agent_org {

// The status words, in the order the refusal lists them.
inline constexpr std::array<std::string_view, 9> kWorkItemStatuses = {
    "planned", "dispatched", "running", "blocked", "review", "done", "failed", "cancelled", "vetoed"};

// `<org dir>/state/<id>.json` with the id as given, after the id and folder checks.
std::expected<std::filesystem::path, std::string> work_item_state_path(const std::filesystem::path& project_root,
                                                                       std::string_view org_id,
                                                                       std::string_view item_id);

// Reads the item: "工作项 `{id}` 不存在: {error}" or "解析工作项失败: {error}".
std::expected<WorkItem, std::string> load_work_item(const std::filesystem::path& project_root, std::string_view org_id,
                                                    std::string_view item_id);
// Writes the item whole (write_json_file of serialize_work_item).
std::expected<void, std::string> save_work_item(const std::filesystem::path& project_root, std::string_view org_id,
                                                const WorkItem& item);

// Loads the item under its lock, lets `change` change it (a refusal leaves the file as it was)
// and saves it, all before the lock is let go: the item as saved, or the first refusal.
std::expected<WorkItem, std::string> with_work_item(
    const std::filesystem::path& project_root, std::string_view org_id, std::string_view item_id,
    const std::function<std::expected<void, std::string>(WorkItem&)>& change);

// The brief's text: "读取工作项 brief 失败 {path}: {error}", or the id checks' texts.
std::expected<std::string, std::string> read_work_item_brief(const std::filesystem::path& project_root,
                                                             std::string_view org_id, std::string_view item_id);

// Stores the two lists trimmed, without blanks, sorted and without repeats; no event line.
std::expected<WorkItem, std::string> set_produces_consumes(const std::filesystem::path& project_root,
                                                           std::string_view org_id, std::string_view item_id,
                                                           std::span<const std::string> produces,
                                                           std::span<const std::string> consumes);

// The open items (every status but "done", "failed" and "cancelled"), in order.
std::vector<WorkItem> retain_open_work_items(std::vector<WorkItem> items);
// "{id} [{status}] {title}" for each unfinished item (status not exactly "done", "failed" or
// "cancelled"), in order, each text as stored; the finished ones go with the list. Deleting a team
// lists these when it refuses.
std::vector<std::string> unfinished_work_item_lines(std::vector<WorkItem> items);
// The same line for each open item whose role is exactly one of `roles`, in order.
std::vector<std::string> open_items_of_roles(std::span<const WorkItem> items, std::span<const std::string> roles);

// The organisation's items, newest `updated_at` first (then id descending); unreadable files are
// passed over, a missing folder gives none; only an invalid organisation id fails.
std::expected<std::vector<WorkItem>, std::string> list_org_state_entries(const std::filesystem::path& project_root,
                                                                         const OrgDefinition& org);
// The same after resolve_current_org of `org_ref`.
std::expected<std::vector<WorkItem>, std::string> list_current_org_state(const std::filesystem::path& project_root,
                                                                         std::string_view org_ref);
// The items of the program's teams, in team order, whose `parent_item` is `parent_id`; teams that
// do not load or list are passed over.
std::vector<WorkItem> list_program_children(const std::filesystem::path& project_root, const OrgDefinition& program,
                                            std::string_view parent_id);

// The ids named in `depends_on` (split at Unicode white space and , / ; 、 ； ，) that are ids of
// `items`, once each, in the order first named.
std::vector<std::string> dependency_ids(std::string_view depends_on, std::span<const WorkItem> items);
// "{id}({status})" for each dependency of `item` among `items` that is not done, in order.
std::vector<std::string> unfinished_dependency_labels(const WorkItem& item, std::span<const WorkItem> items);
// Whether `item` may go on: status "planned", "running" or "dispatched", and every dependency done
// (no items at all, or no dependency: ready).
bool work_item_ready(std::span<const WorkItem> items, const WorkItem& item);

}  // namespace zelt::agent_org
