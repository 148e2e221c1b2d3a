// The reading half of the organisation tool and the organisation's status text. Reading actions
// only read files (and, for the secondmate rows, ask the secondmate); they take no locks of their
// own and run no role check.
#include <algorithm>
#include <array>
#include <functional>

#include <fmt/format.h>

#include "ai/agent_org/merge_queue.hpp"
#include "ai/agent_org/org_budget.hpp"
#include "ai/agent_org/org_checks.hpp"
#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/org_lifecycle.hpp"
#include "ai/agent_org/org_memory_store.hpp"
#include "ai/agent_org/org_overview.hpp"
#include "ai/agent_org/org_records.hpp"
#include "ai/org_tool/org_routines.hpp"
#include "ai/org_tool/org_tool.hpp"
#include "ai/org_tool/org_tool_rows.hpp"
#include "ai/agent_org/org_tool_args.hpp"
#include "ai/secondmate/secondmate_client.hpp"
#include "ai/secondmate/secondmate_dispatch.hpp"
#include "ai/secondmate/secondmate_registry.hpp"
#include "ai/agent_org/secondmate_jobs_report.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "ai/merge_queue/merge_queue_store.hpp"
#include "ai/permissions/approval_ticket.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::agent_org {
namespace {

using org_tool::RowResult;
using org_tool::calling_agent;
using org_tool::text_arg;

constexpr std::size_t kStatusItemsShown = 10;
constexpr std::size_t kMemoryRecordsShown = 50;
constexpr std::size_t kMemberMemoryRecords = 20;
constexpr std::size_t kMergeEntriesShown = 20;
constexpr std::size_t kTicketPreviewChars = 300;

struct ReadCall {
  const std::filesystem::path& root;
  const std::string& org;
  const nlohmann::json& arguments;
  const OrgToolCaller& caller;
};

std::string records_text(const std::vector<OrgMemoryRecord>& records) {
  std::string text;
  for (const auto& record : records) {
    if (!text.empty()) text += "\n\n";
    text += format_org_memory_record(record);
  }
  return text;
}

RowResult status_row(const ReadCall& call) {
  auto status = org_status_text(call.root, call.org);
  if (!status) return status;
  const std::string_view bound = base::trim_unicode_space(call.caller.session_org_id);
  std::string binding;
  if (bound.empty())
    binding = "会话绑定: 无";
  else if (resolve_current_org(call.root, bound))
    binding = fmt::format("会话绑定: {}", bound);
  else
    binding = fmt::format("会话绑定: {}（当前项目不可用，按未绑定处理）", bound);
  return fmt::format("{}\n{}", binding, *status);
}

std::string limit_text(const auto& limit, const char* form) {
  return limit ? fmt::format(fmt::runtime(form), *limit) : std::string("∞");
}

RowResult budget_row(const ReadCall& call) {
  auto org = resolve_current_org(call.root, call.org);
  if (!org) return std::unexpected(std::move(org.error()));
  auto budget = org_budget_status(call.root, org->id);
  if (!budget) return std::unexpected(std::move(budget.error()));
  return fmt::format("org `{}` 预算：tokens={}/{} · cost=${:.4f}/{} · enforce={} · exceeded={}{}", org->id,
                     budget->used_tokens, limit_text(budget->max_tokens, "{}"), budget->used_cost_usd,
                     limit_text(budget->max_cost_usd, "{:.2f}"), budget->enforce, budget->exceeded,
                     budget->exceeded_detail ? " · " + *budget->exceeded_detail : std::string());
}

RowResult export_row(const ReadCall& call) {
  const std::string path = text_arg(call.arguments, "path");
  if (base::is_unicode_blank(path)) return org_definition_json_text(call.root, call.org);
  auto org = resolve_current_org(call.root, call.org);
  if (!org) return std::unexpected(std::move(org.error()));
  return export_org_definition(call.root, call.org, path);
}

RowResult recall_row(const ReadCall& call) {
  auto org = resolve_current_org(call.root, call.org);
  if (!org) return std::unexpected(std::move(org.error()));
  const auto& a = call.arguments;
  const std::string query = text_arg(a, "query"), scope = text_arg(a, "scope");
  const std::size_t top_k = tools::optional_count_arg(a, "top_k").value_or(8);
  const bool withdrawn = tools::true_flag_arg(a, "include_withdrawn");
  const auto agent = calling_agent(call.caller);
  auto records = agent ? recall_org_memory_as_member(call.root, call.org, *agent, query, scope, top_k, withdrawn)
                       : recall_org_memory(call.root, call.org, query, scope, top_k, withdrawn);
  if (!records) return std::unexpected(std::move(records.error()));
  if (records->empty()) return std::string("没有匹配的 org 记忆。");
  return records_text(*records);
}

RowResult memory_row(const ReadCall& call) {
  auto org = resolve_current_org(call.root, call.org);
  if (!org) return std::unexpected(std::move(org.error()));
  const auto agent = calling_agent(call.caller);
  auto records = agent ? recall_org_memory_as_member(call.root, call.org, *agent, "", "", kMemberMemoryRecords, true)
                       : list_org_memory(call.root, call.org);
  if (!records) return std::unexpected(std::move(records.error()));
  if (records->empty()) return fmt::format("org `{}` 还没有共享记忆。", call.org);
  std::string text = fmt::format("org `{}` 共享记忆 {} 条（含撤回/被替代）：", call.org, records->size());
  const std::size_t shown = std::min(records->size(), kMemoryRecordsShown);
  for (std::size_t i = 0; i < shown; ++i) text += "\n\n" + format_org_memory_record((*records)[i]);
  if (records->size() > shown) text += fmt::format("\n\n… 另有 {} 条未展示", records->size() - shown);
  return text;
}

RowResult ticket_list_row(const ReadCall& call) {
  auto org = resolve_current_org(call.root, call.org);
  if (!org) return std::unexpected(std::move(org.error()));
  auto tickets = permissions::list_approval_tickets(call.root, call.org, text_arg(call.arguments, "ticket_status"),
                                                    tools::optional_count_arg(call.arguments, "top_k").value_or(20));
  if (!tickets) return std::unexpected(std::move(tickets.error()));
  if (tickets->empty()) return std::string("没有匹配的票据。");
  std::string text;
  for (const auto& t : *tickets) {
    if (!text.empty()) text += "\n\n";
    text += fmt::format("[{}] {} · {} · {} · {}\n{}", t.status, t.id, t.action, t.target, t.created_at,
                        base::prefix_chars(t.exact_preview, kTicketPreviewChars));
  }
  return text;
}

RowResult records_list_row(const ReadCall& call) {
  auto org = resolve_current_org(call.root, call.org);
  if (!org) return std::unexpected(std::move(org.error()));
  const TicketLister tickets = [&call](std::string_view org_id, std::string_view status,
                                       std::size_t limit) -> std::expected<std::vector<TicketLine>, std::string> {
    auto listed = permissions::list_approval_tickets(call.root, org_id, status, limit);
    if (!listed) return std::unexpected(std::move(listed.error()));
    std::vector<TicketLine> lines;
    for (auto& t : *listed) lines.push_back({t.id, t.action, t.target, t.created_at, t.status});
    return lines;
  };
  const std::string kind = tools::optional_str_arg(call.arguments, "record_kind")
                               .value_or(text_arg(call.arguments, "kind", "items"));
  return list_org_records_text(call.root, call.org, kind, text_arg(call.arguments, "status"), tickets);
}

RowResult merge_list_row(const ReadCall& call) {
  auto org = resolve_current_org(call.root, call.org);
  if (!org) return std::unexpected(std::move(org.error()));
  if (org->kind != OrgKind::Program) return fmt::format("`{}` 不是 program，没有合并队列", org->id);
  const MergeQueue queue = load_merge_queue(call.root, org->id);
  if (queue.empty()) return fmt::format("program `{}` 合并队列为空", org->id);
  std::string text = fmt::format("program `{}` 合并队列（{}）：", org->id, queue.size());
  for (std::size_t i = 0; i < std::min(queue.size(), kMergeEntriesShown); ++i) {
    const auto& e = queue[i];
    text += fmt::format("\n- [{}] {} · team={} · agent={} · {}", e.status, e.id, e.team_id, e.agent_id, e.task);
  }
  return text;
}

RowResult opened_then(const ReadCall& call, const std::function<RowResult()>& answer) {
  auto org = resolve_current_org(call.root, call.org);
  if (!org) return std::unexpected(std::move(org.error()));
  return answer();
}

struct ReadRow {
  std::string_view action;
  std::function<RowResult(const ReadCall&)> run;
};

// `orgs` and `template_list` need no organisation; they are answered before it is resolved.
const std::array<ReadRow, 14>& read_rows() {
  static const std::array<ReadRow, 14> rows = {{
      {"status", status_row},
      {"list", status_row},
      {"budget", budget_row},
      {"export", export_row},
      {"recall", recall_row},
      {"memory", memory_row},
      {"routine_list", [](const ReadCall& c) { return org_routines_text(c.root, c.org); }},
      {"ticket_list", ticket_list_row},
      {"records_list", records_list_row},
      {"merge_list", merge_list_row},
      {"secondmate_list",
       [](const ReadCall& c) { return opened_then(c, [&] { return secondmate::list_secondmates(c.root, c.org); }); }},
      {"secondmate_probe",
       [](const ReadCall& c) {
         return secondmate::probe_secondmate(c.root, c.org, text_arg(c.arguments, "secondmate_id"));
       }},
      {"secondmate_status",
       [](const ReadCall& c) { return secondmate::poll_secondmate_job(c.root, c.org, text_arg(c.arguments, "job_id")); }},
      {"secondmate_list_jobs", [](const ReadCall& c) { return secondmate_jobs_report(org_dir(c.root, c.org)); }},
  }};
  return rows;
}

RowResult orgs_text(const std::filesystem::path& root, const OrgToolCaller& caller) {
  std::string text = org_overview_text(root);
  if (list_project_org_dirs(root).size() >= 2 && base::is_unicode_blank(caller.session_org_id))
    text += "\n提示：当前会话未绑定 org；多 org 项目请先 /org <id>（用量/预算按绑定归属）。";
  return text;
}

}  // namespace

std::vector<std::string_view> org_tool::read_row_names() {
  std::vector<std::string_view> names{"orgs", "template_list"};
  for (const auto& row : read_rows()) names.push_back(row.action);
  return names;
}

std::expected<std::string, std::string> org_status_text(const std::filesystem::path& project_root,
                                                        std::string_view org_id) {
  auto org = resolve_current_org(project_root, org_id);
  if (!org) return std::unexpected(std::move(org.error()));
  const std::vector<WorkItem> items = list_org_state_entries(project_root, *org).value_or(std::vector<WorkItem>{});
  std::string roles;
  for (const auto& role : org->roles) {
    if (!roles.empty()) roles += "、";
    roles += fmt::format("{}({}→agent={})", role.id, role.name, role.agent);
  }
  std::string text = fmt::format("团队: {} ({}) · coordinator={} · workspace={}\n角色: {}", org->id, org->name,
                                 org->coordinator, org->workspace, roles);
  text += fmt::format("\n工作项: {} 个（未关闭 {}）", items.size(), count_open_work_items(items));
  if (!org->secondmates.empty()) text += fmt::format("\nsecondmates: {} 个", org->secondmates.size());
  for (std::size_t i = 0; i < std::min(items.size(), kStatusItemsShown); ++i) {
    const WorkItem& w = items[i];
    text += fmt::format("\n- {} [{}] {} · role={} · brief={}", w.id, w.status, w.title, w.role, w.brief_path);
    if (!w.note.empty()) text += fmt::format(" · note={}", w.note);
  }
  std::vector<std::string> vetoed;
  for (const auto& w : items)
    if (w.status == "vetoed") vetoed.push_back(w.id);
  if (!vetoed.empty())
    text += fmt::format("\n⚠️ VETO：{} 必须修改方案并 agent_org(action=resolve_veto) 后才能重新进入 done。",
                        fmt::join(vetoed, ", "));
  return text;
}

std::expected<std::string, std::string> handle_agent_org_read(const nlohmann::json& arguments,
                                                              const OrgToolCaller& caller) {
  const std::string action = text_arg(arguments, "action", "status");
  if (!caller.project_root) return std::unexpected(std::string("Agent Org 需要项目根：请先打开/设置项目"));
  const std::filesystem::path& root = *caller.project_root;
  if (action == "orgs") return orgs_text(root, caller);
  if (action == "template_list") return list_org_templates(root);
  auto org = resolve_tool_org_id(root, text_arg(arguments, "org_id"), caller.session_org_id);
  if (!org) return std::unexpected(std::move(org.error()));
  const auto row =
      std::find_if(read_rows().begin(), read_rows().end(), [&](const ReadRow& r) { return r.action == action; });
  if (row == read_rows().end())
    return std::unexpected(fmt::format(
        "agent_org 未知读 action: {}（可用 status / list / orgs / budget / template_list / secondmate_list / "
        "secondmate_probe / secondmate_status / secondmate_list_jobs / export / recall / memory / routine_list / "
        "ticket_list / records_list）",
        action));
  return row->run(ReadCall{root, *org, arguments, caller});
}

}  // namespace zelt::agent_org
