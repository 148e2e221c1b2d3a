// Taking a delegation out of the running ones before it finishes by itself: the user's pause, a
// round's stop verdict (nudge, budget pause, loop failure) and the interruption of them all; the
// rule that keeps one paused scene per delegate agent; the resolution of the id a user or a tool
// names; and the run of the control actions queued while a turn was busy. Every operation runs on
// the session's driver thread, with the session it owns.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/session/delegation/paused_delegation.hpp"
#include "ai/session/delegation/records.hpp"
#include "ai/session/delegation/reports.hpp"
#include "ai/session/tool_exec/round_guards.hpp"
#include "base/time.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::delegation {

// The key of the running delegation that `id` names: `id` itself when it is a key, else the first
// key (in the table's order) that begins with `id` and a colon, so that an agent id alone names
// its delegation. `id` is taken as given, not trimmed.
std::optional<std::string> resolve_active_delegation_key(const session::Session& session, std::string_view id);

// Takes the running delegation `key` out of the table, with the tool calls it left waiting for
// the user. None, with nothing changed, when no delegation runs under that key.
std::optional<ActiveDelegation> take_active_delegation(session::Session& session, std::string_view key);

// The paused scene of `run`, stopped at `at` for `stopped_reason`: the files written and the last
// reply from `progress`, the given checkpoint, and the run's resume counters.
PausedDelegation make_paused_scene(ActiveDelegation run, const DelegationProgress& progress,
                                   std::string_view stopped_reason, std::string checkpoint, base::WallTime at);

// Stores `scene` under `key`, keeping one scene per agent: every scene of the same agent under
// another key is dropped (a WARN line names the agent when that made room for a new key), a scene
// under `key` is replaced; then the scenes are saved (persist_delegation_state).
void store_paused_scene(session::Session& session, std::string_view key, PausedDelegation scene);

// The user's pause of the delegation that `id` names (resolve_active_delegation_key): its attempt
// ends as PausedByUser with the paused report and the localised status line, and its scene is
// stored with the reason "用户请求暂停". The stop flag is left alone. False, with nothing changed,
// when `id` names no running delegation.
bool pause_delegation_for_user(session::Session& session, std::string_view id,
                               const base::WallClock& clock = base::system_wall_clock());

// Applies a round's verdict to the running delegation `map_key`. Continue changes nothing; Warn
// appends the stop-calling-tools hint to its messages and it keeps running (false). A call or
// round limit appends the verdict's text as the sub-agent's last reply, ends the attempt as
// StoppedByLimit with the paused report and "委派 {agent_label} 已暂停（工具预算用尽，可续跑）" and
// stores its scene with the verdict's text as the reason. A loop appends the text and ends the
// attempt as Failed with the text and "委派 {agent_label} 失败（循环上限）"; no scene is kept. True
// when the delegation is no longer running, also when it was not running to begin with.
bool apply_round_stop_verdict(session::Session& session, std::string_view map_key, std::string_view agent_label,
                              const session::RoundGuardOutcome& verdict);
// The same with the clock that stamps a stored scene.
bool apply_round_stop_verdict(session::Session& session, std::string_view map_key, std::string_view agent_label,
                              const session::RoundGuardOutcome& verdict, const base::WallClock& clock);

// Stops every running delegation with `reason`: its waiting tool calls dropped, its stop flag set
// for a round still running, a WARN line, and its attempt ended as CancelledAll with the reason
// and "委派已打断". No scene is kept and nothing is saved. Nothing happens when none runs.
void interrupt_delegation(session::Session& session, std::string_view reason);

// Runs the control actions queued while the session was busy, in their order, through
// SessionServices::handle_delegation_control; each non-empty receipt is logged and handed to
// `notice` (dropped when it is empty). The queue is emptied under its lock before the first
// action runs, so actions queued meanwhile wait for the next drain; a failure while the lock is
// held leaves the queue as it was.
void drain_delegation_control_queue(session::Session& session,
                                    const std::function<void(std::string)>& notice = {});

// How often a paused delegation may be resumed, as the control's list shows it.
inline constexpr std::uint8_t kMaxResumes = 3;

// The control's list items, keys in sorted order. A running delegation: "agent_id", "agent_name",
// "calls_at_resume_start", "delegation_id" (its key), "task", "tool_rounds", "total_tool_calls".
nlohmann::json active_delegation_view(std::string_view key, const ActiveDelegation& run);
// A paused scene: "agent_id", "agent_name", "checkpoint", "delegation_id" (its key), "last_reply",
// "max_resumes", "resume_count", "stopped_at", "stopped_reason", "task", "tool_rounds",
// "total_tool_calls", "work_item_id" (null without one), "written".
nlohmann::json paused_delegation_view(std::string_view key, const PausedDelegation& scene);

}  // namespace zelt::delegation
