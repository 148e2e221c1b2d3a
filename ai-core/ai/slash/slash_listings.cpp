#include "ai/slash/slash_listings.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ai/session/session.hpp"
#include "base/utf8.hpp"

namespace zelt::slash {

std::string team_list_text(const std::vector<agent_org::TeamSummary>& teams) {
  if (teams.empty()) return "（项目内没有团队；用 `/team create <id> <名称>` 创建）";
  std::string out = fmt::format("团队 {} 个：", teams.size());
  for (const auto& t : teams)
    out += fmt::format("\n- `{}` {} · 协调 {} · 角色 {} · {}", t.id, t.name, t.coordinator, t.role_count,
                       agent_org::team_progress_line(t.progress));
  return out;
}

std::string team_detail_text(const agent_org::TeamDetail& t) {
  std::vector<std::string_view> roles;
  for (const auto& role : t.roles) roles.push_back(role.name);
  std::string out = fmt::format("团队 `{}`（{}）\n协调: {}\n角色 {} 个: {}\n进度: {}\n工作项 {} 条", t.id, t.name,
                                t.coordinator, t.roles.size(), fmt::join(roles, ", "),
                                agent_org::team_progress_line(t.progress), t.items.size());
  constexpr std::size_t kShown = 8;
  for (std::size_t i = 0; i < t.items.size() && i < kShown; ++i) {
    const auto& w = t.items[i];
    out += fmt::format("\n- [{}] `{}` {}（role {}）", w.status, w.id, w.title, w.role);
  }
  if (t.items.size() > kShown) out += fmt::format("\n… 另有 {} 条", t.items.size() - kShown);
  return out;
}

std::string org_binding_text(session::Session& session, SlashServices& services) {
  const bool en = session.in_english();
  const auto& root = session.config.project_root;
  if (!root || base::is_unicode_blank(*root))
    return en ? "No project root; Agent Org is unavailable." : "未设置项目根，无法使用 Agent Org。";
  const auto names = services.org_names(session, *root);
  const std::string bound = session.org_id ? std::string(base::trim_unicode_space(*session.org_id)) : std::string();

  std::string out = en ? "Session org: " : "当前会话绑定: ";
  if (bound.empty()) out += en ? "none (use /org <id> for multi-org projects)" : "无（多 org 项目请 /org <id>）";
  else out += bound;
  out += en ? "\nAvailable orgs: " : "\n可用 org: ";
  if (names && !names->empty()) out += fmt::format("{}", fmt::join(*names, ", "));
  else out += en ? " (none; run agent_org(action=init))" : "（无，先 agent_org(action=init)）";

  if (!bound.empty()) {
    const auto org = services.load_org(session, *root, bound);
    if (!org) {
      out += fmt::format("\n⚠️ 绑定 `{}` 在当前项目不可用（{}）；按未绑定处理。", bound, org.error().message);
    } else {
      if (std::find(org->role_agents.begin(), org->role_agents.end(), session.agent_id) == org->role_agents.end())
        out += en ? "\n⚠️ Current agent is not a role in this org, but usage/budget still charge the bound org."
                  : "\n⚠️ 当前 Agent 不是该 org 的角色，但用量/预算仍计入绑定 org。";
      if (org->has_budget) out += en ? "\nBudget: configured" : "\n预算: 已配置";
    }
  }
  out += en ? "\nUsage: /org <id> to bind · /org off to unbind" : "\n用法: /org <id> 绑定 · /org off 解绑";
  return out;
}

std::optional<std::string> record_team_admin_action(session::Session& session, std::string_view team_id,
                                                    std::string_view action, SlashServices& services) {
  const auto& root = session.config.project_root;
  if (!root || base::is_unicode_blank(*root))
    return std::string(session.in_english() ? "No project root; Agent Org is unavailable." : "未设置项目根，无法使用 Agent Org。");
  if (auto done = services.append_team_journal(session, *root, team_id, action); !done) return done.error().message;
  return std::nullopt;
}

std::string agent_display_name(session::Session& session, SlashServices& services) {
  if (const auto builtins = services.builtin_agent_profiles(session))
    for (const auto& p : *builtins)
      if (p.id == session.agent_id) return p.name;
  for (const auto& a : session.config.custom_agents)
    if (a.id == session.agent_id) return a.name;
  return session.agent_id;
}

std::string agents_list_text(session::Session& session, SlashServices& services) {
  std::vector<std::string> lines{"可用 Agent："};
  auto line = [&](const std::string& id, const std::string& name) {
    lines.push_back(fmt::format("  {} — {}{}", id, name, id == session.agent_id ? " ← 当前" : ""));
  };
  std::vector<std::string> builtin_ids;
  if (const auto builtins = services.builtin_agent_profiles(session)) {
    for (const auto& p : *builtins) {
      line(p.id, p.name);
      builtin_ids.push_back(p.id);
    }
  } else {
    lines.push_back("  ⚠️ " + builtins.error().message);
  }
  for (const auto& a : session.config.custom_agents)
    if (std::find(builtin_ids.begin(), builtin_ids.end(), a.id) == builtin_ids.end()) line(a.id, a.name);
  lines.emplace_back();
  lines.push_back("切换：/agent <id>");
  return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace zelt::slash
