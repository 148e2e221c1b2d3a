#include "agent/commands/org_cli.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/agent_org/teams/team_changes.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/secondmate/secondmate_client.hpp"
#include "base/overloaded.hpp"
#include "base/record/record.hpp"
#include "base/utf8.hpp"

namespace zelt::commands {

namespace {

namespace fs = std::filesystem;
using agent_org::TeamOpError;
using agent_org::TeamOpErrorKind;
template <class T>
using Outcome = std::expected<T, TeamOpError>;

TeamOpError failed(std::string message) { return {std::move(message), TeamOpErrorKind::Failed}; }

// The documents of the probe and of a deletion, keys in the order scripts read them.
struct OrgProbeReply {
  bool ok = true;
  std::string result;
};
constexpr auto record_fields(record::of<OrgProbeReply>) {
  using R = OrgProbeReply;
  return record::describe<R>("OrgProbeReply", record::defaults, record::field("ok", &R::ok),
                             record::field("result", &R::result));
}
struct OrgDeleteReply {
  bool deleted = true;
  std::string id;
  std::string message;
  bool ok = true;
};
constexpr auto record_fields(record::of<OrgDeleteReply>) {
  using R = OrgDeleteReply;
  return record::describe<R>("OrgDeleteReply", record::defaults, record::field("deleted", &R::deleted),
                             record::field("id", &R::id), record::field("message", &R::message),
                             record::field("ok", &R::ok));
}

template <class T>
std::string pretty(const T& value) {
  return record::to_text_pretty(value) + "\n";
}

Outcome<fs::path> project_folder(const std::optional<fs::path>& project) {
  std::error_code ec;
  fs::path path;
  if (project) {
    path = *project;
  } else {
    path = fs::current_path(ec);
    if (ec) return std::unexpected(failed(fmt::format("无法确定当前目录: {}", ec.message())));
  }
  if (!fs::is_directory(path, ec)) return std::unexpected(failed(fmt::format("项目目录不存在: {}", path.string())));
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return std::unexpected(failed(fmt::format("无法解析项目目录 {}: {}", path.string(), ec.message())));
  return canonical;
}

// The agents of a `--members` text: split at ASCII commas and Unicode white space.
Outcome<std::vector<agent_org::TeamMemberSpecInput>> members_of(const std::optional<std::string>& text) {
  std::vector<agent_org::TeamMemberSpecInput> members;
  if (!text) return members;
  std::string spaced = *text;
  std::ranges::replace(spaced, ',', ' ');
  for (std::string_view piece : base::split_unicode_space(spaced)) members.push_back({"", "", std::string(piece)});
  if (members.empty()) return std::unexpected(failed("--members 不能为空"));
  return members;
}

// Pads `text` to `width` characters (code points), never cutting it.
enum class Align { Left, Right };
std::string padded(std::string_view text, std::size_t width, Align align = Align::Left) {
  const std::size_t chars = base::count_code_points(text);
  const std::string fill(chars < width ? width - chars : 0, ' ');
  return align == Align::Left ? std::string(text) + fill : fill + std::string(text);
}

std::string list_text(const std::vector<agent_org::TeamSummary>& teams) {
  if (teams.empty()) return "（项目内没有团队；用 `zelt-agent org create` 或 Team 页创建）\n";
  auto line = [](std::string_view id, std::string_view name, std::string_view coordinator, std::string_view roles,
                 std::string_view progress) {
    return fmt::format("{} {} {} {}  {}\n", padded(id, 24), padded(name, 18), padded(coordinator, 14),
                       padded(roles, 5, Align::Right), progress);
  };
  std::string out = line("ID", "NAME", "COORDINATOR", "ROLES", "PROGRESS") + std::string(92, '-') + "\n";
  for (const auto& team : teams) {
    const std::string name = team.kind == agent_org::OrgKind::Program
                                 ? fmt::format("{} [program: {}]", team.name, fmt::join(team.teams, ","))
                                 : team.name;
    out += line(team.id, name, team.coordinator, std::to_string(team.role_count),
                agent_org::team_progress_line(team.progress));
  }
  return out;
}

// The progress line and, when there are any, the next items and the critical path.
std::string progress_lines(const agent_org::TeamProgress& progress) {
  std::string out = fmt::format("进度: {}\n", agent_org::team_progress_line(progress));
  if (!progress.ready.empty()) out += fmt::format("下一步: {}\n", fmt::join(progress.ready, ", "));
  if (!progress.critical_path.empty()) out += fmt::format("关键路径: {}\n", fmt::join(progress.critical_path, " → "));
  return out;
}

std::string budget_line(const agent_org::TeamBudgetView& budget) {
  const std::string limit = budget.max_tokens     ? fmt::format("max_tokens={}", *budget.max_tokens)
                            : budget.max_cost_usd ? fmt::format("max_cost_usd={:.2f}", *budget.max_cost_usd)
                                                  : std::string("无上限");
  return fmt::format("预算: {} · {}{}\n", limit, budget.tokens, budget.exceeded ? " · 已超限" : "");
}

std::string show_text(const agent_org::TeamDetail& team) {
  std::string out = fmt::format("团队 {} · {}\ncoordinator: {}\n角色 ({}):\n", team.id, team.name, team.coordinator,
                                team.roles.size());
  for (const auto& role : team.roles) out += fmt::format("- {} ({}) → agent={}\n", role.id, role.name, role.agent);
  out += progress_lines(team.progress);
  if (team.budget) out += budget_line(*team.budget);
  out += fmt::format("工作项 ({}):\n", team.items.size());
  for (const auto& item : team.items) {
    const std::string attempts =
        item.max_attempts != 0 ? fmt::format(" · attempts {}/{}", item.attempts, item.max_attempts) : std::string();
    out += fmt::format("- {} [{}] {} · role={}{}\n", item.id, item.status, item.title, item.role, attempts);
    for (const auto& [label, text] : {std::pair<const char*, const std::string&>{"depends_on", item.depends_on},
                                      {"test", item.test_command},
                                      {"last_error", item.last_error}})
      if (!base::is_unicode_blank(text)) out += fmt::format("  {}: {}\n", label, text);
  }
  return out;
}

Outcome<std::string> team_output(const agent_org::TeamDetail& team, bool json, std::string_view done_word) {
  if (json) return pretty(team);
  return fmt::format("✅ 团队 `{}` 已{}（{}）\n{}", team.id, done_word, team.name, show_text(team));
}

Outcome<std::string> run(const OrgCommand::List& c) {
  const fs::path root = ZELT_TRY(project_folder(c.project));
  auto teams = ZELT_TRY(agent_org::list_teams(root));
  return c.json ? pretty(teams) : list_text(teams);
}

Outcome<std::string> run(const OrgCommand::Show& c) {
  const fs::path root = ZELT_TRY(project_folder(c.project));
  auto team = ZELT_TRY(agent_org::show_team(root, c.id));
  return c.json ? pretty(team) : show_text(team);
}

Outcome<std::string> run(const OrgCommand::Progress& c) {
  const fs::path root = ZELT_TRY(project_folder(c.project));
  auto view = ZELT_TRY(agent_org::team_progress(root, c.id));
  if (c.json) return pretty(view);
  return fmt::format("团队 {} · {}\n{}", view.id, view.name, progress_lines(view.progress));
}

Outcome<std::string> run(const OrgCommand::Create& c) {
  const fs::path root = ZELT_TRY(project_folder(c.project));
  const config::AiConfig config = config_store::load_ai_config_for_project(root);
  agent_org::TeamSpec wanted{.id = c.id,
                           .name = c.name,
                           .template_name = c.template_.value_or(""),
                           .members = ZELT_TRY(members_of(c.members)),
                           .coordinator_role = c.coordinator.value_or(""),
                           .force = false};
  auto team = ZELT_TRY(agent_org::create_team(root, config, wanted));
  ZELT_TRY(agent_org::journal_admin_action(root, team.id, "cli", "create"));
  return team_output(team, c.json, "创建");
}

Outcome<std::string> run(const OrgCommand::Update& c) {
  const fs::path root = ZELT_TRY(project_folder(c.project));
  const config::AiConfig config = config_store::load_ai_config_for_project(root);
  agent_org::TeamSpec wanted{.id = c.id,
                           .name = c.name.value_or(""),
                           .template_name = "",
                           .members = ZELT_TRY(members_of(c.members)),
                           .coordinator_role = c.coordinator.value_or(""),
                           .force = c.force};
  auto team = ZELT_TRY(agent_org::update_team(root, config, wanted));
  ZELT_TRY(agent_org::journal_admin_action(root, team.id, "cli", "update"));
  return team_output(team, c.json, "更新");
}

Outcome<std::string> run(const OrgCommand::SecondmateProbe& c) {
  const fs::path root = ZELT_TRY(project_folder(c.project));
  auto report = secondmate::probe_secondmate(root, c.org, c.secondmate_id);
  if (!report) return std::unexpected(failed(std::move(report.error())));
  return c.json ? pretty(OrgProbeReply{.ok = true, .result = *report}) : *report + "\n";
}

Outcome<std::string> run(const OrgCommand::Delete& c) {
  if (!c.yes) return std::unexpected(failed("删除团队必须显式传 --yes（只会移到 .zelt-agent/org/.trash/，可恢复）"));
  const fs::path root = ZELT_TRY(project_folder(c.project));
  // The request is on record before anything moves, also when it then fails.
  ZELT_TRY(agent_org::journal_admin_action(root, c.id, "cli", "delete_requested"));
  auto message = ZELT_TRY(agent_org::delete_team(
      root, c.id, c.force ? agent_org::OpenWorkItems::Allow : agent_org::OpenWorkItems::Refuse));
  return c.json ? pretty(OrgDeleteReply{.deleted = true, .id = c.id, .message = message, .ok = true}) : message + "\n";
}

}  // namespace

std::expected<std::string, TeamOpError> org_command_output(const OrgCommand& command) {
  return std::visit([](const auto& c) { return run(c); }, command.command);
}

std::expected<void, TeamOpError> run_org_command(const OrgCommand& command) {
  auto output = org_command_output(command);
  if (!output) return std::unexpected(std::move(output.error()));
  std::fwrite(output->data(), 1, output->size(), stdout);
  std::fflush(stdout);
  return {};
}

}  // namespace zelt::commands
