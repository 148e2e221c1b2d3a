#include "ai/agent_org/org_overview.hpp"

#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/agent_org/org_budget.hpp"
#include "ai/agent_org/org_checks.hpp"
#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/work_item_store.hpp"

namespace zelt::agent_org {
namespace {

std::string overview_budget_text(const std::filesystem::path& project_root, std::string_view org_id) {
  const auto status = org_budget_status(project_root, org_id);
  if (!status || status->usage_unreadable) return "budget=?";
  if (!status->max_tokens && !status->max_cost_usd) return "budget=none";
  return fmt::format("tokens={}/{} cost=${:.4f}/${} enforce={} exceeded={}", status->used_tokens,
                     status->max_tokens ? fmt::to_string(*status->max_tokens) : std::string("∞"),
                     status->used_cost_usd,
                     status->max_cost_usd ? fmt::format("{:.2f}", *status->max_cost_usd) : std::string("∞"),
                     status->enforce, status->exceeded);
}

}  // namespace

std::string org_overview_text(const std::filesystem::path& project_root) {
  const auto folders = list_project_org_dirs(project_root);
  if (folders.empty()) return "当前项目没有 Agent Org。";
  std::string text = fmt::format("当前项目 Agent Org（{} 个，互相隔离）：", folders.size());
  for (const auto& folder : folders) {
    const auto org = resolve_current_org(project_root, folder);
    if (!org) continue;
    std::size_t items = 0;
    std::size_t open = 0;
    if (const auto listed = list_org_state_entries(project_root, *org)) {
      items = listed->size();
      open = count_open_work_items(*listed);
    }
    const std::string kind =
        org->kind == OrgKind::Program ? fmt::format("program · teams={}", fmt::join(org->teams, ",")) : "team";
    text += fmt::format("\n- {}（{}）· {} · roles={} · items={}（open {}）· {}", org->id, org->name, kind,
                        org->roles.size(), items, open, overview_budget_text(project_root, org->id));
    if (org->trading) text += fmt::format(" · trading={}", org->trading->mode);
    if (!org->secondmates.empty()) text += fmt::format(" · secondmates={}", org->secondmates.size());
  }
  return text;
}

}  // namespace zelt::agent_org
