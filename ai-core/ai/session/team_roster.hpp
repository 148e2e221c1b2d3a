// The team roster of a session that works inside an agent organisation: one entry per role of
// the current organisation (and of the teams of a program), each with the state of the member's
// delegations, then entries for delegations to members of other teams and for direct delegations
// to agents. The session actor publishes it with its live state, rebuilt at most every two
// seconds. Driver thread (reads the session it owns).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ai/conversation/delegation_records.hpp"
#include "ai/session/delegation/delegation_view.hpp"

namespace zelt::session {

struct Session;

// Texts taken from sub-agents' replies keep at most this many characters.
inline constexpr std::size_t kRosterTextChars = 2000;

// What a member is doing, decided in this order.
enum class RosterStatus : std::uint8_t {
  Idle = 0,
  Running = 1,
  StepOpen = 2,             // running, its latest step still open
  AwaitingConfirmation = 3, // running, a call of it waits for the user
  Paused = 4,
  Succeeded = 5,  // the latest recorded delegation
  Failed = 6,
};

struct RosterEntry {
  std::string key;    // role id; "team:{team}:{member}"; "direct:{agent}"
  std::string title;  // role name; "{team}/{member}"; "@{agent name}"
  std::string agent_id;
  std::string agent_name;
  bool is_coordinator = false;
  std::optional<std::string> team_id;
  std::optional<std::string> team_name;
  RosterStatus status = RosterStatus::Idle;
  std::string task;
  std::string last_message;  // at most kRosterTextChars characters
  std::string reply;         // at most kRosterTextChars characters
  std::vector<delegation::ToolCallView> activity;  // the running delegation's last tool calls
  std::vector<conversation::DelegationRecord> delegations;
  std::int64_t org_time = 0;  // the organisation lookup's time stamp
  bool operator==(const RosterEntry&) const = default;
};

// The roster: role entries, then team entries, then direct entries. Empty without a project root,
// without an organisation key (the current organisation, else the bound one) or when that key
// does not resolve (SessionServices::resolve_current_org).
std::vector<RosterEntry> build_team_roster(Session& session);

// Fills `entry` from the running delegation `key`: its view (SessionServices::load_delegation_view),
// whose latest thinking and last reply keep their last kRosterTextChars characters, its task, and
// its status (3 when one of its calls waits undecided for the user, whose tool calls then show
// AwaitingConfirmation; 2 when its latest call has no result yet; else 1).
void describe_running_delegation(Session& session, RosterEntry& entry, std::string_view key, std::string_view task);

// The waiting tool calls of sub-agents (with an origin) that the user has not decided yet.
std::size_t count_pending_subagent_confirmations(const Session& session);

}  // namespace zelt::session
