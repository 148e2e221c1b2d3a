// An organisation of agent roles working on one project (`org.json` in the organisation's folder
// `.zelt-agent/org/<id>/`, and the organisation templates in the same form): its id and name,
// whether it is a team or a program of teams, the coordinating role, the roles with the agent that
// plays each, its chat channels, routines, approval rules, trading policy, budget and secondmates.
// The file is written from the generic value (keys in byte order, serialize_org_definition); the
// direct text writer keeps declaration order. A definition read here grants nothing until the
// organisation model checks it: ids are taken as written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/agent_org/secondmate_job.hpp"
#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::agent_org {

// An ordinary team, or a program whose `teams` name the organisations that form it.
enum class OrgKind : std::uint8_t { Team, Program };
constexpr auto record_words(record::of<OrgKind>) { return record::words<OrgKind>("OrgKind", "team", "program"); }

// Writes the member `name` holding the stored word of `kind` ("team" or "program") into the object
// that `out` is writing, as the organisation commands print records: in the indented layout on a
// new line at the writer's depth, after a comma unless it is the object's first member.
void write_org_kind_member(record::TextWriter& out, OrgKind kind, std::string_view name);

// One role: its id (unique in the organisation), display name, the id of the agent profile that
// plays it (as written; it may name no profile), the role it reports to, its capability words, the
// tools it may call (empty: no restriction), its skills, its memory scope, its worktree word
// (absent: the delegation default) and its standing instructions.
struct OrgRole {
  std::string id;
  std::string name;
  std::string agent;
  std::optional<std::string> reports_to;
  std::vector<std::string> capabilities;
  std::vector<std::string> tools;
  std::vector<std::string> skills;
  std::string memory_scope;
  std::optional<std::string> worktree;
  std::string instructions;
  bool operator==(const OrgRole&) const = default;
};
constexpr auto record_fields(record::of<OrgRole>) {
  using R = OrgRole;
  return record::describe<R>("OrgRole", record::field("id", &R::id), record::field("name", &R::name),
                             record::field("agent", &R::agent), record::field("reports_to", &R::reports_to, record::default_value),
                             record::field("capabilities", &R::capabilities, record::default_value),
                             record::field("tools", &R::tools, record::default_value),
                             record::field("skills", &R::skills, record::default_value),
                             record::field("memory_scope", &R::memory_scope, record::default_value),
                             record::field("worktree", &R::worktree, record::default_value),
                             record::field("instructions", &R::instructions, record::default_value));
}

// The mode of a channel that names none: members must pair before they talk.
inline std::string default_pairing() { return "pairing"; }

// A chat channel of the organisation: its members, the chat sources bound to it, its mode, the
// roles allowed to answer in it, the role that answers by default and whether it is notified.
struct OrgChannel {
  std::string id;
  std::vector<std::string> members;
  std::vector<std::string> im_sources;
  std::string mode = default_pairing();
  std::vector<std::string> allowed_roles;
  std::string default_role;
  bool notify = true;
  bool operator==(const OrgChannel&) const = default;
};
constexpr auto record_fields(record::of<OrgChannel>) {
  using C = OrgChannel;
  return record::describe<C>(
      "OrgChannel", record::field("id", &C::id), record::field("members", &C::members, record::default_value),
      record::field("im_sources", &C::im_sources, record::default_value, record::skip_if_empty),
      record::field("mode", &C::mode, record::default_value),
      record::field("allowed_roles", &C::allowed_roles, record::default_value, record::skip_if_empty),
      record::field("default_role", &C::default_role, record::default_value), record::field("notify", &C::notify, record::default_value));
}

// A routine: a role's recurring work on a schedule.
struct OrgRoutine {
  std::string id;
  std::string role;
  std::string schedule;
  std::string description;
  bool operator==(const OrgRoutine&) const = default;
};
constexpr auto record_fields(record::of<OrgRoutine>) {
  using R = OrgRoutine;
  return record::describe<R>("OrgRoutine", record::field("id", &R::id), record::field("role", &R::role),
                             record::field("schedule", &R::schedule, record::default_value),
                             record::field("description", &R::description, record::default_value));
}

// Who approves writes and merges, and whether work needs a ticket; a missing key takes its
// default one by one.
struct OrgApproval {
  std::string writes = "user";
  std::string merge = "user";
  bool ticket_required = true;
  bool operator==(const OrgApproval&) const = default;
};
constexpr auto record_fields(record::of<OrgApproval>) {
  using A = OrgApproval;
  return record::describe<A>("OrgApproval", record::defaults, record::field("writes", &A::writes),
                             record::field("merge", &A::merge), record::field("ticket_required", &A::ticket_required));
}

// The trading desk's limits: paper or live, the largest order and whether an order needs a ticket.
struct TradingPolicy {
  std::string mode = "paper";
  bool allow_live = false;
  double max_order_notional = 10000.0;
  bool require_ticket = true;
  bool operator==(const TradingPolicy&) const = default;
};
constexpr auto record_fields(record::of<TradingPolicy>) {
  using T = TradingPolicy;
  return record::describe<T>("TradingPolicy", record::defaults, record::field("mode", &T::mode),
                             record::field("allow_live", &T::allow_live), record::field("max_order_notional", &T::max_order_notional),
                             record::field("require_ticket", &T::require_ticket));
}

// The organisation's spending limits (absent: no limit, written as null) and whether they stop work.
struct OrgBudget {
  std::optional<std::uint64_t> max_tokens;
  std::optional<double> max_cost_usd;
  bool enforce = true;
  bool operator==(const OrgBudget&) const = default;
};
constexpr auto record_fields(record::of<OrgBudget>) {
  using B = OrgBudget;
  return record::describe<B>("OrgBudget", record::defaults, record::field("max_tokens", &B::max_tokens),
                             record::field("max_cost_usd", &B::max_cost_usd), record::field("enforce", &B::enforce));
}

struct OrgDefinition {
  std::string id;
  std::string name;
  std::uint32_t version = 1;
  OrgKind kind = OrgKind::Team;
  // For a program: the ids of the organisations of the same project that form it.
  std::vector<std::string> teams;
  // The `id` of the role that coordinates the organisation.
  std::string coordinator;
  std::string workspace;
  std::vector<OrgRole> roles;
  std::vector<OrgChannel> channels;
  std::vector<std::string> allowed_channel_kinds;
  std::vector<OrgRoutine> routines;
  OrgApproval approval;
  std::optional<TradingPolicy> trading;
  std::optional<OrgBudget> budget;
  std::vector<Secondmate> secondmates;
  bool operator==(const OrgDefinition&) const = default;
};
constexpr auto record_fields(record::of<OrgDefinition>) {
  using D = OrgDefinition;
  return record::describe<D>(
      "OrgDefinition", record::field("id", &D::id), record::field("name", &D::name),
      record::field("version", &D::version, record::default_value), record::field("kind", &D::kind, record::default_value),
      record::field("teams", &D::teams, record::default_value, record::skip_if_empty), record::field("coordinator", &D::coordinator),
      record::field("workspace", &D::workspace), record::field("roles", &D::roles),
      record::field("channels", &D::channels, record::default_value),
      record::field("allowed_channel_kinds", &D::allowed_channel_kinds, record::default_value, record::skip_if_empty),
      record::field("routines", &D::routines, record::default_value), record::field("approval", &D::approval, record::default_value),
      record::field("trading", &D::trading, record::default_value, record::skip_if_none),
      record::field("budget", &D::budget, record::default_value, record::skip_if_none),
      record::field("secondmates", &D::secondmates, record::default_value, record::skip_if_empty));
}

// Reads a definition from the whole text of an `org.json` or a template (a key given twice is an
// error; only blanks may follow); errors carry the position.
Result<OrgDefinition> org_definition_from_json(std::string_view text);
// The same from a parsed value (the import parses first, to scan the raw keys): a key given twice
// in the text kept its last value there.
Result<OrgDefinition> org_definition_from_value(const nlohmann::json& value);

// The definition as a generic value, keys of every object in ascending byte order: what `org.json`
// and the templates hold, and what two definitions are compared as.
nlohmann::json serialize_org_definition(const OrgDefinition& definition);

// The text of `org.json`: serialize_org_definition in the indented layout (two spaces).
std::string org_definition_file_text(const OrgDefinition& definition);

// The definition printed directly in the indented layout, keys in declaration order: the export
// and the display of a definition.
std::string org_definition_export_text(const OrgDefinition& definition);

// An organisation as its lookup gives it: the definition and the modification time of its
// `org.json` (Unix seconds; 0 when unknown).
struct ResolvedOrg {
  OrgDefinition definition;
  std::int64_t org_time = 0;
  bool operator==(const ResolvedOrg&) const = default;
};

}  // namespace zelt::agent_org
