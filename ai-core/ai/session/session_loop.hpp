// The body of the session driver thread: the entry that guards the actor's loop against an
// unexpected failure, the loop itself (wait for a command, answer it while idle, run a turn for
// each StartTurn, publish the live state, do upkeep, stop), and the parts the turn's own waits
// reuse. Everything here runs on the driver thread, the only user of the Session.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/session/command_channel.hpp"
#include "ai/session/event_sink.hpp"
#include "ai/session/live_state.hpp"
#include "ai/session/session_command.hpp"
#include "ai/session/shared_flag.hpp"

namespace zelt::session {

struct Session;

// How long the idle loop waits for a command before it looks at `shutdown`, does upkeep and
// publishes; and how often upkeep runs at most.
inline constexpr std::chrono::milliseconds kIdleWait{250};
inline constexpr std::chrono::seconds kUpkeepInterval{60};

// What the driver thread is given besides the Session.
struct DriverInputs {
  std::shared_ptr<CommandReceiver> receiver;
  std::shared_ptr<DriverCommandSender> own_sender;
  std::shared_ptr<LiveStateCell> live;
  EventSinkFactory sink_factory;
  SharedFlag cancel;
  SharedFlag shutdown;
  SharedFlag turn_finished;
  SharedFlag no_persist;
  bool include_turn_messages = false;
};

// The expensive parts of the live state, each with the time it was last computed.
struct PublicationCache {
  using Time = std::chrono::steady_clock::time_point;
  std::optional<Time> activity_list_at, tool_batch_summary_at, task_board_notice_at, team_roster_at;
  nlohmann::json activity_list;
  std::vector<RosterEntry> team_roster;
  nlohmann::json tool_batch_summary;
  std::string task_board_notice;
};

// Builds the sink from the factory and runs the loop. An exception that leaves the loop is logged
// at ERROR ("driver 线程 panic: …") and the conversation persisted unless `no_persist` is set.
void session_driver_entry(Session& session, const DriverInputs& inputs);

// The actor's loop; returns when the actor stops (Shutdown, the shutdown flag while idle, or every
// owner-side sender gone).
void run_session_loop(Session& session, const DriverInputs& inputs, const std::shared_ptr<EventSink>& sink);

// The idle handling of one command other than StartTurn, PendingUserInput and Shutdown (those are
// logged at WARN and dropped). The confirmation wait reuses it for SwitchConversation,
// ReloadConfig and SyncIdeState.
void handle_idle_command(Session& session, SessionCommand command, const EventSink& sink);

// Copies the session's visible state into `live`; the expensive parts are recomputed at most
// every 2 s (activity list) or 1 s (tool batch summary, task board notice), judged by `now`.
void publish_live_state(LiveStateCell& live, Session& session, PublicationCache& cache,
                        std::chrono::steady_clock::time_point now);

// Rebuilds the live state's activity list from the session with the publication's builder and
// brings the message mirror up to date, at once rather than at the loop's next publication (the
// delegation start calls it). Driver thread.
void refresh_live_state_lists(LiveStateCell& live, Session& session);

// Replaces the live status with `text` and emits Status(text).
void set_live_status(LiveStateCell& live, const EventSink& sink, std::string text);

// Approves or rejects the plan awaiting approval and emits the answer as Reply.
void handle_plan_action(Session& session, bool approve, const EventSink& sink);

}  // namespace zelt::session
