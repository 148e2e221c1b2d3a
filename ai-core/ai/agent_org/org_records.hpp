// An organisation's records besides its definition: the reports agents write (`reports/<id>.md`),
// the listing and progress figures of its work items, their archiving, and the removal of reports
// and work items into the folder's `.trash/` (records are moved, never deleted). Every change is a
// line of `backlog.jsonl` and, for reports and archiving, of `journal.jsonl`. Any thread; replies
// and errors are the texts shown to the model.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/agent_org/work_item.hpp"

namespace zelt::agent_org {

// "{prefix}-{local %Y%m%d-%H%M%S}-{four hexadecimal digits of a fresh random UUID}".
std::string new_record_id(std::string_view prefix);
// "创建目录 {path} 失败: {error}".
std::string dir_create_error_text(const std::filesystem::path& path, std::string_view error);
// Moves `source` to `target` (its folders created): a rename, else a copy and a removal.
std::expected<void, std::string> move_record_file(const std::filesystem::path& source,
                                                  const std::filesystem::path& target);

// The texts of a sources value: one string (trimmed, none when blank), or an array's entries as
// reference lines (org_checks.hpp's reference_line); anything else gives none.
std::vector<std::string> string_list_from_value(const nlohmann::json& value);

struct ReportRequest {
  std::string report_id;  // blank: a new "report-…" id
  std::string title;
  std::string kind;  // research, strategy, risk, manifest, ops, general (blank)
  std::string content;
  const nlohmann::json* sources = nullptr;  // null: none
  const nlohmann::json* metrics = nullptr;  // null: none
  std::string role;                   // blank: "firstmate"
};
std::expected<std::string, std::string> write_org_report(const std::filesystem::path& project_root,
                                                         std::string_view org_ref, const ReportRequest& request);

struct OrgReportSummary {
  std::string id;
  std::string title;
  std::string kind;
  std::string created;
  std::string path;  // "reports/{id}.md"
  bool operator==(const OrgReportSummary&) const = default;
};
// The reports, newest `created` first (then id descending); unreadable files are passed over.
std::expected<std::vector<OrgReportSummary>, std::string> list_org_reports(const std::filesystem::path& project_root,
                                                                           std::string_view org_ref);
std::expected<std::string, std::string> delete_org_report(const std::filesystem::path& project_root,
                                                          std::string_view org_ref, std::string_view report_id);

// The progress figures of a backlog.
struct BacklogStats {
  std::vector<std::string> ready;          // work_item_ready, in list order
  std::vector<std::string> critical_path;  // the longest dependency chain, when it has two ids or more
  std::size_t total = 0;
  std::size_t done = 0;
  std::size_t running = 0;  // running or dispatched
  std::size_t blocked = 0;
  std::size_t review = 0;
  std::uint32_t attempts = 0;
  bool operator==(const BacklogStats&) const = default;
};
// Written as the team views show progress (key "next" holds `ready`); read back with defaults.
constexpr auto record_fields(record::of<BacklogStats>) {
  using B = BacklogStats;
  return record::describe<B>("TeamProgress", record::defaults, record::field("total", &B::total),
                             record::field("done", &B::done), record::field("running", &B::running),
                             record::field("blocked", &B::blocked), record::field("review", &B::review),
                             record::field("attempts", &B::attempts), record::field("next", &B::ready),
                             record::field("critical_path", &B::critical_path));
}
BacklogStats count_state_by_status(std::span<const WorkItem> items);
// The longest chain of dependencies that ends at `id`, deepest first; a cycle ends at the id met
// again. `path` holds the ids being walked (pass an empty list).
std::vector<std::string> longest_dependency_chain(std::string_view id, std::span<const WorkItem> items,
                                                  std::vector<std::string>& path);

// One approval ticket as the records list shows it.
struct TicketLine {
  std::string id;
  std::string action;
  std::string target;
  std::string created_at;
  std::string status;
};
// The permission layer's ticket listing (organisation id, status filter, limit); that layer sits
// above this one, so its caller hands it in.
using TicketLister =
    std::function<std::expected<std::vector<TicketLine>, std::string>(std::string_view org_id, std::string_view status,
                                                                      std::size_t limit)>;

// The records list of kind "items" (blank), "reports" or "tickets", items filtered by status.
std::expected<std::string, std::string> list_org_records_text(const std::filesystem::path& project_root,
                                                              std::string_view org_ref, std::string_view kind,
                                                              std::string_view status, const TicketLister& tickets);
// Moves every report, or every closed item (of `status` when given), into the trash.
std::expected<std::string, std::string> cleanup_org_records(const std::filesystem::path& project_root,
                                                            std::string_view org_ref, std::string_view kind,
                                                            std::string_view status);

enum class OpenItems : std::uint8_t { Refuse, Delete };
// Moves the item's state file and brief into `.trash/items/<new_record_id(id)>/`.
std::expected<std::string, std::string> delete_work_item(const std::filesystem::path& project_root,
                                                         std::string_view org_ref, std::string_view item_id,
                                                         OpenItems open);
// Marks the item "cancelled" with the note "archived · …"; a second time changes nothing.
std::expected<std::string, std::string> archive_work_item(const std::filesystem::path& project_root,
                                                          std::string_view org_ref, std::string_view item_id);

}  // namespace zelt::agent_org
