#include "ai/session/team_roster.hpp"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

#include "ai/agents/agent_resolution.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "base/text_truncate.hpp"

namespace zelt::session {
namespace {

// What the roster reads of a running or paused delegation, or of a recorded one.
struct DelegationFacts {
  const std::optional<std::string>& team;
  const std::optional<std::string>& role;
  const std::string& agent_id;
};

DelegationFacts facts(const delegation::ActiveDelegation& d) { return {d.org_id, d.org_role, d.agent_id}; }
DelegationFacts facts(const conversation::DelegationRecord& r) { return {r.team_id, r.role_id, r.agent_id}; }

// Which delegations belong to one entry.
struct Member {
  enum class Team { Main, Exactly, Any } team_rule = Team::Any;
  std::string team;  // the main organisation's key, or the team id
  std::optional<std::string> role;
  std::string agent_id;
  // A role's entry also takes role-less delegations of its agent when no other role has it.
  bool agent_fallback = false;

  bool matches(const DelegationFacts& d) const {
    switch (team_rule) {
      case Team::Main:
        if (d.team && *d.team != team) return false;
        break;
      case Team::Exactly:
        if (d.team != team) return false;
        break;
      case Team::Any:
        break;
    }
    const bool own_agent = !d.role && d.agent_id == agent_id;
    if (role) return d.role == role || (agent_fallback && own_agent);
    return own_agent;
  }
};

std::string cut(std::string_view text) { return std::string(base::prefix_chars(text, kRosterTextChars)); }

// The running delegations in key order, so that the roster is the same on every build.
std::vector<std::pair<const std::string*, const delegation::ActiveDelegation*>> running_in_order(
    const Session& session) {
  std::vector<std::pair<const std::string*, const delegation::ActiveDelegation*>> out;
  for (const auto& [key, run] : session.active_delegations) out.emplace_back(&key, &run);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  return out;
}

void fill_state(Session& session, RosterEntry& entry, const Member& member) {
  for (const auto& [key, run] : running_in_order(session)) {
    if (!member.matches(facts(*run))) continue;
    describe_running_delegation(session, entry, *key, run->task);
    break;
  }
  if (entry.status == RosterStatus::Idle) {
    for (const auto& [key, scene] : session.paused_delegations) {
      if (!member.matches(facts(scene.delegation))) continue;
      entry.status = RosterStatus::Paused;
      entry.task = scene.delegation.task;
      entry.reply = cut(scene.last_reply);
      break;
    }
  }
  for (const auto& record : session.delegations)
    if (member.matches(facts(record))) entry.delegations.push_back(record);
  if (entry.status == RosterStatus::Idle && !entry.delegations.empty()) {
    const auto& latest = entry.delegations.back();
    entry.status = latest.success ? RosterStatus::Succeeded : RosterStatus::Failed;
    entry.task = latest.task;
    entry.reply = cut(latest.reply);
  }
}

// The agent profile's id and name, else the agent as written.
std::pair<std::string, std::string> resolved_agent(const Session& session, const std::string& agent) {
  const auto profile =
      agents::resolve_agent_profile(agent, session.config.custom_agents, session.config.prompt_language);
  if (!profile) return {agent, agent};
  return {profile->id, profile->name};
}

void set_agent(const Session& session, RosterEntry& entry, const std::string& agent) {
  std::tie(entry.agent_id, entry.agent_name) = resolved_agent(session, agent);
}

// What the sub-agent thinks last: its latest assistant message's thinking, or that message's text
// when it has none.
std::string_view latest_thinking(const delegation::DelegationView& view) {
  for (auto it = view.recent.rbegin(); it != view.recent.rend(); ++it) {
    if (it->role != "assistant") continue;
    return it->reasoning ? std::string_view(*it->reasoning) : std::string_view(it->text);
  }
  return {};
}

}  // namespace

void describe_running_delegation(Session& session, RosterEntry& entry, std::string_view key, std::string_view task) {
  const auto view = services_of(session).load_delegation_view(session, key);
  std::set<std::string> waiting;
  for (const auto& call : session.pending_tool_calls)
    if (call.delegation_id == key && !session.decided_call_ids.contains(call.call_id)) waiting.insert(call.call_id);

  entry.task = std::string(task);
  if (view) {
    entry.last_message = std::string(base::suffix_chars(latest_thinking(*view), kRosterTextChars));
    entry.reply = std::string(base::suffix_chars(view->last_reply.value_or(std::string()), kRosterTextChars));
    entry.activity = view->tool_calls;
  }
  using delegation::ToolCallStatus;
  if (!waiting.empty()) {
    entry.status = RosterStatus::AwaitingConfirmation;
    for (auto& call : entry.activity)
      if (waiting.contains(call.call_id)) call.status = ToolCallStatus::AwaitingConfirmation;
  } else if (!entry.activity.empty() && entry.activity.back().status == ToolCallStatus::Open) {
    entry.status = RosterStatus::StepOpen;
  } else {
    entry.status = RosterStatus::Running;
  }
}

std::vector<RosterEntry> build_team_roster(Session& session) {
  if (!session.config.project_root) return {};
  const std::string root = *session.config.project_root;
  const std::optional<std::string> chosen = session.current_org ? session.current_org : session.org_id;
  if (!chosen) return {};
  SessionServices& services = services_of(session);
  auto main = services.resolve_current_org(session, root, *chosen);
  if (!main) return {};

  std::vector<agent_org::ResolvedOrg> shown{*main};
  if (main->definition.kind == agent_org::OrgKind::Program)
    for (const auto& team : main->definition.teams)
      if (auto loaded = services.resolve_current_org(session, root, team)) shown.push_back(std::move(*loaded));

  std::vector<RosterEntry> roles;
  std::set<std::pair<std::string, std::string>> shown_roles;  // (team, role)
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const agent_org::OrgDefinition& org = shown[i].definition;
    const bool is_main = i == 0;
    for (const auto& role : org.roles) {
      RosterEntry entry;
      entry.key = role.id;
      entry.title = role.name;
      set_agent(session, entry, role.agent);
      entry.is_coordinator = is_main && role.id == org.coordinator;
      if (!is_main) {
        entry.team_id = org.id;
        entry.team_name = org.name;
      }
      entry.org_time = shown[i].org_time;
      const auto same_agent = std::count_if(org.roles.begin(), org.roles.end(), [&](const agent_org::OrgRole& other) {
        return other.id != role.id && resolved_agent(session, other.agent).first == entry.agent_id;
      });
      Member member{is_main ? Member::Team::Main : Member::Team::Exactly, is_main ? *chosen : org.id, role.id,
                    entry.agent_id, same_agent == 0};
      fill_state(session, entry, member);
      shown_roles.emplace(is_main ? *chosen : org.id, role.id);
      roles.push_back(std::move(entry));
    }
  }

  // Every delegation of the session: running, paused, recorded, in that order.
  std::vector<DelegationFacts> all;
  for (const auto& [key, run] : running_in_order(session)) all.push_back(facts(*run));
  for (const auto& [key, scene] : session.paused_delegations) all.push_back(facts(scene.delegation));
  for (const auto& record : session.delegations) all.push_back(facts(record));

  std::vector<RosterEntry> teams;
  std::set<std::tuple<std::string, std::string, std::string>> seen_teams;
  for (const auto& d : all) {
    if (!d.team || d.team->empty() || d.team == session.org_id) continue;
    if (d.role && shown_roles.contains({*d.team, *d.role})) continue;
    if (!seen_teams.emplace(*d.team, d.role.value_or(""), d.agent_id).second) continue;
    const std::string& member_name = d.role ? *d.role : d.agent_id;
    RosterEntry entry;
    entry.key = "team:" + *d.team + ":" + member_name;
    entry.title = *d.team + "/" + member_name;
    entry.team_id = *d.team;
    auto team_org = services.resolve_current_org(session, root, *d.team);
    entry.team_name = team_org ? team_org->definition.name : *d.team;
    set_agent(session, entry, d.agent_id);
    fill_state(session, entry, Member{Member::Team::Exactly, *d.team, d.role, d.agent_id, false});
    teams.push_back(std::move(entry));
  }

  std::vector<RosterEntry> direct;
  std::set<std::string> seen_agents;
  for (const auto& d : all) {
    if (d.role || !seen_agents.insert(d.agent_id).second) continue;
    RosterEntry entry;
    entry.key = "direct:" + d.agent_id;
    set_agent(session, entry, d.agent_id);
    fill_state(session, entry, Member{Member::Team::Any, {}, std::nullopt, d.agent_id, false});
    direct.push_back(std::move(entry));
  }
  // The title names the agent as its delegations do, else as its profile does.
  for (auto& entry : direct) {
    std::string name;
    for (const auto& [key, run] : running_in_order(session))
      if (name.empty() && !run->org_role && run->agent_id == entry.agent_id) name = run->agent_name;
    for (const auto& [key, scene] : session.paused_delegations)
      if (name.empty() && !scene.delegation.org_role && scene.delegation.agent_id == entry.agent_id)
        name = scene.delegation.agent_name;
    for (const auto& record : session.delegations)
      if (name.empty() && !record.role_id && record.agent_id == entry.agent_id) name = record.agent_name;
    if (name.empty()) name = entry.agent_name.empty() ? entry.agent_id : entry.agent_name;
    entry.title = "@" + name;
  }

  std::vector<RosterEntry> out = std::move(roles);
  for (auto& e : teams) out.push_back(std::move(e));
  for (auto& e : direct) out.push_back(std::move(e));
  return out;
}

std::size_t count_pending_subagent_confirmations(const Session& session) {
  return static_cast<std::size_t>(
      std::count_if(session.pending_tool_calls.begin(), session.pending_tool_calls.end(), [&](const PendingToolCall& c) {
        return c.origin && !session.decided_call_ids.contains(c.call_id);
      }));
}

}  // namespace zelt::session
