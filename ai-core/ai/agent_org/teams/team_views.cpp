#include "ai/agent_org/teams/team_views.hpp"

#include <exception>
#include <system_error>

#include <fmt/format.h>

#include "ai/agent_org/org_budget.hpp"
#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "base/utf8.hpp"

namespace zelt::agent_org {

namespace {

namespace fs = std::filesystem;

TeamOpError failed(std::string message) { return {std::move(message), TeamOpErrorKind::Failed}; }

// The definition, its items and their progress, as show_team and team_progress both start.
struct LoadedTeam {
  OrgDefinition definition;
  std::vector<WorkItem> items;
  TeamProgress progress;
};

std::expected<LoadedTeam, TeamOpError> load_team(const fs::path& root, std::string_view id) {
  if (auto exists = ensure_team_exists(root, id); !exists) return std::unexpected(std::move(exists.error()));
  auto definition = resolve_current_org(root, id);
  if (!definition) return std::unexpected(failed(std::move(definition.error())));
  auto items = list_org_state_entries(root, *definition);
  if (!items) return std::unexpected(failed(fmt::format("读取团队工作项失败: {}", items.error())));
  TeamProgress progress = count_state_by_status(*items);
  return LoadedTeam{std::move(*definition), std::move(*items), std::move(progress)};
}

}  // namespace

std::expected<void, TeamOpError> ensure_team_exists(const fs::path& project_root, std::string_view id) {
  const std::string_view trimmed = base::trim_unicode_space(id);
  if (trimmed.empty()) return std::unexpected(failed("团队 id 不能为空"));
  auto folder = org_dir(project_root, trimmed);
  if (!folder) return std::unexpected(failed(std::move(folder.error())));
  std::error_code ec;
  if (!fs::is_regular_file(*folder / "org.json", ec))
    return std::unexpected(TeamOpError{fmt::format("团队 `{}` 不存在", trimmed), TeamOpErrorKind::NotFound});
  return {};
}

std::expected<std::vector<TeamSummary>, TeamOpError> list_teams(const fs::path& project_root) {
  std::vector<TeamSummary> teams;
  for (const auto& folder_id : list_project_org_dirs(project_root)) {
    auto definition = resolve_current_org(project_root, folder_id);
    if (!definition) return std::unexpected(failed(std::move(definition.error())));
    auto items = list_org_state_entries(project_root, *definition);
    if (!items) return std::unexpected(failed(fmt::format("读取团队 `{}` 工作项失败: {}", folder_id, items.error())));
    teams.push_back(TeamSummary{.id = definition->id,
                                .name = definition->name,
                                .kind = definition->kind,
                                .teams = definition->teams,
                                .coordinator = definition->coordinator,
                                .role_count = definition->roles.size(),
                                .progress = count_state_by_status(*items)});
  }
  return teams;
}

std::expected<TeamDetail, TeamOpError> show_team(const fs::path& project_root, std::string_view id) {
  auto loaded = load_team(project_root, id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  OrgDefinition& definition = loaded->definition;
  TeamDetail detail{.id = definition.id,
                    .name = definition.name,
                    .kind = definition.kind,
                    .teams = definition.teams,
                    .coordinator = definition.coordinator,
                    .roles = {},
                    .items = {},
                    .progress = std::move(loaded->progress),
                    .budget = std::nullopt};
  for (const auto& role : definition.roles) detail.roles.push_back(team_member_view(role));
  for (const auto& item : loaded->items) detail.items.push_back(work_item_view(item));
  if (auto budget = org_budget_status(project_root, definition.id))
    detail.budget = TeamBudgetView{.max_tokens = budget->max_tokens,
                                   .max_cost_usd = budget->max_cost_usd,
                                   .tokens = budget->used_tokens,
                                   .cost_usd = budget->used_cost_usd,
                                   .enforce = budget->enforce,
                                   .exceeded = budget->exceeded};
  return detail;
}

std::expected<TeamProgressReply, TeamOpError> team_progress(const fs::path& project_root, std::string_view id) {
  auto loaded = load_team(project_root, id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  return TeamProgressReply{loaded->definition.id, loaded->definition.name, std::move(loaded->progress)};
}

std::string team_progress_line(const TeamProgress& p) {
  return fmt::format("✓ {}/{} · ▶ {} · ⛔ {} · 🔍 {} · attempts {}", p.done, p.total, p.running, p.blocked, p.review,
                     p.attempts);
}

TeamMemberView team_member_view(const OrgRole& role) {
  return {role.id, role.name, role.agent, role.capabilities, role.tools, role.worktree};
}

WorkItemView work_item_view(const WorkItem& item) {
  return {item.id,       item.title,        item.role,         item.status,    item.depends_on,
          item.test_command, item.attempts, item.max_attempts, item.last_error};
}

namespace {

template <class T>
Result<std::string> org_document_text(const T& document) {
  try {
    return record::to_text_pretty(document) + "\n";
  } catch (const std::exception& failure) {
    return std::unexpected(Error::format("JSON 序列化失败: {}", failure.what()));
  }
}

}  // namespace

Result<std::string> org_json_document(const std::vector<TeamSummary>& teams) { return org_document_text(teams); }
Result<std::string> org_json_document(const TeamDetail& detail) { return org_document_text(detail); }
Result<std::string> org_json_document(const TeamProgressReply& progress) { return org_document_text(progress); }

}  // namespace zelt::agent_org
