#include "ai/agent_org/org_records.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_checks.hpp"
#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"

namespace zelt::agent_org {

namespace {

constexpr std::array<std::string_view, 6> kReportKinds = {"research", "strategy", "risk", "manifest", "ops", "general"};
constexpr std::size_t kShownRecords = 100;
constexpr std::size_t kReportHeadLines = 24;

std::string lowered_trim(std::string_view text) { return base::unicode_lower(base::trim_unicode_space(text)); }

// The organisation `org_ref` names, and its folder.
struct LoadedOrg {
  OrgDefinition org;
  std::filesystem::path folder;
};
std::expected<LoadedOrg, std::string> load_org(const std::filesystem::path& root, std::string_view org_ref) {
  auto org = resolve_current_org(root, org_ref);
  if (!org) return std::unexpected(std::move(org.error()));
  auto folder = org_dir(root, org->id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  return LoadedOrg{std::move(*org), std::move(*folder)};
}

std::expected<void, std::string> append_line(const std::filesystem::path& folder, std::string_view file,
                                             std::string_view event, nlohmann::json line) {
  line["event"] = std::string(event);
  line["ts"] = now_local_timestamp();
  return append_jsonl(folder / std::string(file), line);
}

bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::string report_text(const ReportRequest& r, std::string_view id, std::string_view org_id, std::string_view kind,
                        std::string_view role, std::span<const std::string> sources, std::string_view created) {
  std::string out = fmt::format("# {}\n\n- id: `{}`\n- org: `{}`\n- kind: `{}`\n- role: `{}`\n- created: {}\n",
                                base::trim_unicode_space(r.title), id, org_id, kind, role, created);
  if (!sources.empty()) {
    out += "\n## Sources\n\n";
    for (const auto& source : sources) out += fmt::format("- {}\n", source);
  }
  if (r.metrics && !r.metrics->is_null()) out += fmt::format("\n## Metrics\n\n```json\n{}\n```\n", r.metrics->dump(2));
  out += fmt::format("\n## Content\n\n{}\n", base::trim_unicode_space(r.content));
  return out;
}

// The summary of one report file: its title, kind and created lines among the first 24 lines.
OrgReportSummary report_summary(std::string id, const std::string& text) {
  OrgReportSummary s;
  s.path = fmt::format("reports/{}.md", id);
  std::istringstream lines(text);
  std::string line;
  bool titled = false;
  for (std::size_t n = 0; n < kReportHeadLines && std::getline(lines, line); ++n) {
    if (line.ends_with('\r')) line.pop_back();
    if (!titled) {
      if (line.starts_with("# ") && !base::is_unicode_blank(line.substr(2))) {
        s.title = base::trim_unicode_space(line.substr(2));
        titled = true;
      }
      continue;
    }
    const auto t = base::trim_unicode_space(line);
    if (t.starts_with("- kind:")) {
      auto kind = base::trim_unicode_space(t.substr(7));
      while (kind.starts_with('`')) kind.remove_prefix(1);
      while (kind.ends_with('`')) kind.remove_suffix(1);
      s.kind = base::trim_unicode_space(kind);
    } else if (t.starts_with("- created:")) {
      s.created = base::trim_unicode_space(t.substr(10));
    }
  }
  if (!titled) s.title = id;
  s.id = std::move(id);
  return s;
}

std::string or_dash(const std::string& text) { return text.empty() ? "-" : text; }

std::string items_text(const OrgDefinition& org, const std::vector<WorkItem>& all, std::string_view filter) {
  const BacklogStats stats = count_state_by_status(all);
  std::vector<const WorkItem*> shown;
  for (const auto& item : all)
    if (filter.empty() || item.status == filter) shown.push_back(&item);
  if (shown.empty()) return fmt::format("org `{}` 没有匹配的工作项。", org.id);
  std::string out = fmt::format("org `{}` 工作项 {} 条{}：\n进度: ✓ {}/{} · ▶ {} · ⛔ {} · 👀 {} · attempts {}", org.id,
                                shown.size(), filter.empty() ? std::string() : fmt::format("（status={}）", filter),
                                stats.done, stats.total, stats.running, stats.blocked, stats.review, stats.attempts);
  if (!stats.ready.empty()) {
    std::vector<std::string> next;
    for (std::size_t i = 0; i < stats.ready.size() && i < 3; ++i) {
      const auto& id = stats.ready[i];
      const WorkItem* found = nullptr;
      for (const WorkItem* item : shown)
        if (item->id == id) found = item;
      if (!found)
        if (const auto it = std::ranges::find(all, id, &WorkItem::id); it != all.end()) found = &*it;
      next.push_back(found ? fmt::format("{}（{}）", id, found->title) : id);
    }
    out += fmt::format("\n下一步: {}", fmt::join(next, "、"));
  }
  if (!stats.critical_path.empty()) out += fmt::format("\n关键路径: {}", fmt::join(stats.critical_path, " → "));
  for (std::size_t i = 0; i < shown.size() && i < kShownRecords; ++i) {
    const WorkItem& w = *shown[i];
    out += fmt::format("\n[{}] {} · {} · role={} · attempts={}/{} · updated={}", w.status, w.id, w.title, w.role,
                       w.attempts, w.max_attempts == 0 ? 1u : w.max_attempts, w.updated_at);
    if (!w.note.empty()) out += fmt::format(" · {}", base::prefix_chars(w.note, 60));
    if (!w.last_error.empty()) out += fmt::format(" · last_error={}", base::prefix_chars(w.last_error, 120));
  }
  if (shown.size() > kShownRecords) out += fmt::format("\n… 另有 {} 条未展示", shown.size() - kShownRecords);
  return out;
}

// The item file of `id` in `folder`, read and parsed.
std::expected<WorkItem, std::string> read_item(const std::filesystem::path& folder, std::string_view id) {
  if (auto checked = validate_org_id(id); !checked) return std::unexpected(std::move(checked.error()));
  auto text = read_org_file_text(folder / "state" / (std::string(id) + ".json"));
  if (!text) return std::unexpected(fmt::format("工作项 `{}` 不存在: {}", id, text.error()));
  auto item = work_item_from_json(*text);
  if (!item) return std::unexpected(fmt::format("解析工作项失败: {}", item.error().message));
  return std::move(*item);
}

}  // namespace

std::string new_record_id(std::string_view prefix) {
  return fmt::format("{}-{}-{}", prefix, base::local_time_text(std::chrono::system_clock::now(), "%Y%m%d-%H%M%S"),
                     base::uuid_v4().substr(0, 4));
}

std::string dir_create_error_text(const std::filesystem::path& path, std::string_view error) {
  return fmt::format("创建目录 {} 失败: {}", path.string(), error);
}

std::expected<void, std::string> move_record_file(const std::filesystem::path& source,
                                                  const std::filesystem::path& target) {
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(dir_create_error_text(target.parent_path(), ec.message()));
  std::filesystem::rename(source, target, ec);
  if (!ec) return {};
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(fmt::format("复制到 {} 失败: {}", target.string(), ec.message()));
  std::filesystem::remove(source, ec);
  if (ec) return std::unexpected(fmt::format("删除原文件 {} 失败: {}", source.string(), ec.message()));
  return {};
}

std::vector<std::string> string_list_from_value(const nlohmann::json& value) {
  std::vector<std::string> out;
  if (value.is_string()) {
    if (auto line = reference_line(value)) out.push_back(std::move(*line));
  } else if (value.is_array()) {
    for (const auto& entry : value)
      if (auto line = reference_line(entry)) out.push_back(std::move(*line));
  }
  return out;
}

std::expected<std::string, std::string> write_org_report(const std::filesystem::path& project_root,
                                                         std::string_view org_ref, const ReportRequest& request) {
  auto loaded = load_org(project_root, org_ref);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  if (base::is_unicode_blank(request.title) || base::is_unicode_blank(request.content))
    return std::unexpected(std::string("report 需要非空 title 与 content"));
  std::string kind = lowered_trim(request.kind);
  if (kind.empty()) kind = "general";
  if (std::ranges::find(kReportKinds, kind) == kReportKinds.end())
    return std::unexpected(fmt::format("未知报告类型 `{}`（可用 research/strategy/risk/manifest/ops/general）", kind));
  std::vector<std::string> sources = request.sources ? string_list_from_value(*request.sources) : std::vector<std::string>{};
  // Paths inside the project read relative to it.
  const std::string project_text = project_root.string();
  for (auto& source : sources)
    for (auto at = source.find(project_text); !project_text.empty() && at != std::string::npos;
         at = source.find(project_text, at + 1))
      source.replace(at, project_text.size(), ".");
  if (kind == "research" && sources.empty())
    return std::unexpected(std::string("research 报告必须提供至少一个来源（sources），禁止无引用结论"));
  std::string id(base::trim_unicode_space(request.report_id));
  if (!id.empty()) {
    if (auto checked = validate_org_id(id); !checked) return std::unexpected(std::move(checked.error()));
  } else {
    id = new_record_id("report");
  }
  const std::string role = base::is_unicode_blank(request.role) ? "firstmate" : std::string(base::trim_unicode_space(request.role));
  const std::string path = fmt::format("reports/{}.md", id);
  const std::string text = report_text(request, id, loaded->org.id, kind, role, sources, now_local_timestamp());
  if (auto written = write_org_file(loaded->folder / path, text); !written) return std::unexpected(written.error());
  const std::string title(base::trim_unicode_space(request.title));
  auto logged = append_line(loaded->folder, "backlog.jsonl", "report_created",
                            {{"id", id}, {"kind", kind}, {"role", role}, {"sources", sources.size()}, {"title", title}});
  if (logged)
    logged = append_line(loaded->folder, "journal.jsonl", "report_created",
                         {{"id", id}, {"kind", kind}, {"sources", sources.size()}});
  if (!logged) return std::unexpected(std::move(logged.error()));
  return fmt::format("✅ 报告 `{}` 已写入 `{}`（kind={}，来源 {} 条）", id, path, kind, sources.size());
}

std::expected<std::vector<OrgReportSummary>, std::string> list_org_reports(const std::filesystem::path& project_root,
                                                                           std::string_view org_ref) {
  auto loaded = load_org(project_root, org_ref);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  const auto folder = loaded->folder / "reports";
  std::vector<OrgReportSummary> reports;
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) return reports;
  std::filesystem::directory_iterator entries(folder, ec);
  if (ec) return std::unexpected(fmt::format("读取报告目录 {} 失败: {}", folder.string(), ec.message()));
  for (const std::filesystem::directory_iterator end; !ec && entries != end; entries.increment(ec)) {
    const auto& path = entries->path();
    if (path.extension() != ".md" || !base::is_valid_utf8(path.stem().native())) continue;
    const std::string id = path.stem().string();
    if (!validate_org_id(id)) continue;
    auto text = read_org_file_text(path);
    if (!text) continue;
    reports.push_back(report_summary(id, *text));
  }
  std::ranges::sort(reports, [](const OrgReportSummary& a, const OrgReportSummary& b) {
    return std::tie(a.created, a.id) > std::tie(b.created, b.id);
  });
  return reports;
}

std::expected<std::string, std::string> delete_org_report(const std::filesystem::path& project_root,
                                                          std::string_view org_ref, std::string_view report_id) {
  auto loaded = load_org(project_root, org_ref);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  if (auto checked = validate_org_id(report_id); !checked) return std::unexpected(std::move(checked.error()));
  const auto file = loaded->folder / "reports" / (std::string(report_id) + ".md");
  if (!is_file(file)) return std::unexpected(fmt::format("报告 `{}` 不存在", report_id));
  const std::string trash = fmt::format(".trash/reports/{}.md", new_record_id(report_id));
  if (auto moved = move_record_file(file, loaded->folder / trash); !moved) return std::unexpected(moved.error());
  auto logged = append_line(loaded->folder, "backlog.jsonl", "report_deleted", {{"id", std::string(report_id)}, {"trash", trash}});
  if (logged) logged = append_line(loaded->folder, "journal.jsonl", "report_deleted", {{"id", std::string(report_id)}});
  if (!logged) return std::unexpected(std::move(logged.error()));
  return fmt::format("🗑️ 报告 `{}` 已移入 `{}`", report_id, trash);
}

std::vector<std::string> longest_dependency_chain(std::string_view id, std::span<const WorkItem> items,
                                                  std::vector<std::string>& path) {
  if (std::ranges::find(path, id) != path.end()) return {std::string(id)};
  const auto item = std::ranges::find(items, id, &WorkItem::id);
  if (item == items.end()) return {};
  path.emplace_back(id);
  std::vector<std::string> longest;
  for (const auto& dependency : dependency_ids(item->depends_on, items)) {
    auto chain = longest_dependency_chain(dependency, items, path);
    if (chain.size() > longest.size()) longest = std::move(chain);
  }
  path.pop_back();
  longest.emplace_back(id);
  return longest;
}

BacklogStats count_state_by_status(std::span<const WorkItem> items) {
  BacklogStats stats;
  stats.total = items.size();
  for (const auto& item : items) {
    const std::string_view s = item.status;
    stats.done += s == "done";
    stats.running += s == "running" || s == "dispatched";
    stats.blocked += s == "blocked";
    stats.review += s == "review";
    stats.attempts += item.attempts;
    if (work_item_ready(items, item)) stats.ready.push_back(item.id);
    std::vector<std::string> path;
    auto chain = longest_dependency_chain(item.id, items, path);
    if (chain.size() > stats.critical_path.size()) stats.critical_path = std::move(chain);
  }
  if (stats.critical_path.size() < 2) stats.critical_path.clear();
  return stats;
}

std::expected<std::string, std::string> list_org_records_text(const std::filesystem::path& project_root,
                                                              std::string_view org_ref, std::string_view kind_text,
                                                              std::string_view status_text, const TicketLister& tickets) {
  auto loaded = load_org(project_root, org_ref);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  const OrgDefinition& org = loaded->org;
  const std::string kind = lowered_trim(kind_text);
  const std::string filter = lowered_trim(status_text);
  if (kind == "reports") {
    auto reports = list_org_reports(project_root, org.id);
    if (!reports) return std::unexpected(std::move(reports.error()));
    if (reports->empty()) return fmt::format("org `{}` 还没有报告。", org.id);
    std::string out = fmt::format("org `{}` 报告 {} 篇：", org.id, reports->size());
    for (std::size_t i = 0; i < reports->size() && i < kShownRecords; ++i) {
      const auto& r = (*reports)[i];
      out += fmt::format("\n{} · kind={} · created={} · {} · {}", r.id, or_dash(r.kind), or_dash(r.created), r.title, r.path);
    }
    if (reports->size() > kShownRecords) out += fmt::format("\n… 另有 {} 篇未展示", reports->size() - kShownRecords);
    return out;
  }
  if (kind == "tickets") {
    if (!tickets) return std::unexpected(std::string("票据列表在此构建中不可用"));
    auto listed = tickets(org.id, filter, kShownRecords);
    if (!listed) return std::unexpected(std::move(listed.error()));
    if (listed->empty()) return fmt::format("org `{}` 没有匹配的票据。", org.id);
    std::string out = fmt::format("org `{}` 票据 {} 张（只读，审计记录不可删除）：", org.id, listed->size());
    for (const auto& t : *listed) out += fmt::format("\n[{}] {} · {} · {} · {}", t.status, t.id, t.action, t.target, t.created_at);
    return out;
  }
  if (!kind.empty() && kind != "items")
    return std::unexpected(fmt::format("未知记录类型 `{}`（可用 items / reports / tickets）", kind));
  auto items = list_org_state_entries(project_root, org);
  if (!items) return std::unexpected(std::move(items.error()));
  return items_text(org, *items, filter);
}

std::expected<std::string, std::string> cleanup_org_records(const std::filesystem::path& project_root,
                                                            std::string_view org_ref, std::string_view kind_text,
                                                            std::string_view status_text) {
  auto loaded = load_org(project_root, org_ref);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  const std::string kind = lowered_trim(kind_text);
  const std::string status = lowered_trim(status_text);
  if (kind == "reports") {
    auto reports = list_org_reports(project_root, loaded->org.id);
    if (!reports) return std::unexpected(std::move(reports.error()));
    for (const auto& report : *reports)
      if (auto deleted = delete_org_report(project_root, loaded->org.id, report.id); !deleted) return deleted;
    return fmt::format("🗑️ 已清理 {} 篇报告（→ .trash/reports/）", reports->size());
  }
  if (kind == "tickets") return std::unexpected(std::string("票据是审计记录，不能删除或批量清理"));
  if (!kind.empty() && kind != "items")
    return std::unexpected(fmt::format("未知记录类型 `{}`（可用 items / reports；tickets 只读）", kind));
  if (!status.empty() && is_open_work_status(status))
    return std::unexpected(
        std::string("records_cleanup 只允许清理 done / failed / cancelled 工作项；未完成项请逐项 force 删除"));
  auto items = list_org_state_entries(project_root, loaded->org);
  if (!items) return std::unexpected(std::move(items.error()));
  std::size_t cleaned = 0;
  for (const auto& item : *items) {
    if (is_open_work_status(item.status) || (!status.empty() && item.status != status)) continue;
    if (auto deleted = delete_work_item(project_root, loaded->org.id, item.id, OpenItems::Delete); !deleted) return deleted;
    ++cleaned;
  }
  return fmt::format("🗑️ 已清理 {} 个工作项（done/failed/cancelled → .trash/items/）", cleaned);
}

std::expected<std::string, std::string> delete_work_item(const std::filesystem::path& project_root,
                                                         std::string_view org_ref, std::string_view item_id,
                                                         OpenItems open) {
  auto loaded = load_org(project_root, org_ref);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  auto item = read_item(loaded->folder, item_id);
  if (!item) return std::unexpected(std::move(item.error()));
  if (open == OpenItems::Refuse && is_open_work_status(item->status))
    return std::unexpected(
        fmt::format("工作项 `{}` 仍处于 `{}`；删除未完成工作项需要 force=true", item_id, item->status));
  const std::string trash = fmt::format(".trash/items/{}", new_record_id(item_id));
  const auto trash_folder = loaded->folder / trash;
  std::error_code ec;
  std::filesystem::create_directories(trash_folder, ec);
  if (ec) return std::unexpected(dir_create_error_text(trash_folder, ec.message()));
  const std::string id(item_id);
  if (auto moved = move_record_file(loaded->folder / "state" / (id + ".json"), trash_folder / (id + ".json")); !moved)
    return std::unexpected(moved.error());
  if (const auto brief = loaded->folder / "briefs" / (id + ".md"); is_file(brief))
    if (auto moved = move_record_file(brief, trash_folder / (id + ".md")); !moved) return std::unexpected(moved.error());
  if (auto logged = append_line(loaded->folder, "backlog.jsonl", "work_item_deleted",
                                {{"id", id}, {"status", item->status}, {"trash", trash}});
      !logged)
    return std::unexpected(std::move(logged.error()));
  return fmt::format("🗑️ 工作项 `{}` 已移入 `{}`（brief 同步）", id, trash);
}

std::expected<std::string, std::string> archive_work_item(const std::filesystem::path& project_root,
                                                          std::string_view org_ref, std::string_view item_id) {
  auto loaded = load_org(project_root, org_ref);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  if (auto checked = read_item(loaded->folder, item_id); !checked) return std::unexpected(std::move(checked.error()));
  std::string note;
  bool already = false;
  auto item = with_work_item(project_root, loaded->org.id, item_id, [&](WorkItem& w) -> std::expected<void, std::string> {
    const std::string_view mark = std::string_view(w.note).substr(0, w.note.find("·"));
    if (base::trim_unicode_space(mark) == "archived") {
      already = true;
      return {};
    }
    const auto old = base::trim_unicode_space(w.note);
    w.note = old.empty() ? std::string("archived") : fmt::format("archived · {}", old);
    w.status = "cancelled";
    w.updated_at = now_local_timestamp();
    return {};
  });
  if (!item) return std::unexpected(std::move(item.error()));
  if (already) return fmt::format("工作项 `{}` 已归档（幂等，状态 {}）", item_id, item->status);
  auto logged = append_line(loaded->folder, "backlog.jsonl", "archived",
                            {{"id", item->id}, {"note", item->note}, {"status", item->status}});
  if (logged)
    logged = append_line(loaded->folder, "journal.jsonl", "work_item_archived", {{"id", item->id}, {"status", item->status}});
  if (!logged) return std::unexpected(std::move(logged.error()));
  return fmt::format("✅ 工作项 `{}` 已归档（状态 cancelled，state/brief 保留）", item_id);
}

}  // namespace zelt::agent_org
