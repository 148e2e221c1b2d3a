// Starting a session's driver thread and the owner's side of it: the handle through which an
// owner sends commands, polls events, reads the shared flags and the live state, and at the end
// takes the session back.
//
//   auto handle = spawn_ide_session_driver(std::move(session));
//   (void)send_session_command(*handle, StartTurn{.text = "hi"});
//   while (true) { auto r = recv_session_event(*handle); ... }   // never blocks
//   (void)send_session_command(*handle, Shutdown{});
//   std::optional<Session> back = take_session_back(std::move(*handle));
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "ai/session/command_channel.hpp"
#include "ai/session/event_sink.hpp"
#include "ai/session/live_state.hpp"
#include "ai/session/shared_flag.hpp"
#include "base/channel.hpp"
#include "base/error.hpp"

namespace zelt::session {

struct Session;

// The owner's end of the event channel; events emitted after it is gone are dropped.
struct EventReceiver {
  std::mutex mu;
  std::shared_ptr<EventChannel> channel;  // guarded by mu
  ~EventReceiver() {
    if (channel) channel->close();
  }
};

using ReturnChannel = base::Channel<Session>;

struct ReturnReceiver {
  std::mutex mu;
  std::shared_ptr<ReturnChannel> channel;  // guarded by mu
};

struct SessionHandle {
  CommandSender command_sender;
  std::shared_ptr<LiveStateCell> live_state;
  SharedFlag cancel;
  SharedFlag shutdown;
  SharedFlag driver_exited;
  SharedFlag turn_finished;
  SharedFlag no_persist;
  // Absent for a session whose events a host consumes itself.
  std::shared_ptr<EventReceiver> event_receiver;
  std::shared_ptr<ReturnReceiver> return_receiver;
};

// Starts a driver whose events the handle receives. `include_turn_messages` attaches the
// session's message lists to every TurnDone. Error "driver 线程启动失败: …" when no thread starts.
Result<SessionHandle> spawn_session_driver(Session session, bool include_turn_messages);
// spawn_session_driver with include_turn_messages on.
Result<SessionHandle> spawn_ide_session_driver(Session session);

// Starts the "orch-driver" thread (detached) that runs the session actor. `event_receiver` is the
// receiving end that the handle keeps (absent: the handle has none); `sink_factory` is called once
// on the driver thread with the live state.
Result<SessionHandle> start_driver_thread(Session session, bool include_turn_messages,
                                          std::shared_ptr<EventChannel> event_receiver,
                                          EventSinkFactory sink_factory);

// Waits until every driver thread (and CountedThread holder) of the process has ended, at most
// `limit`; true when none is left. A server calls it after its connections told their sessions to shut down, so that no
// driver is still saving while the process exits.
bool wait_for_session_drivers(std::chrono::milliseconds limit);
// The same without a limit of its own: a driver ends once its turn has ended (within the time-outs
// of its tools and requests) and its conversation is saved.
void wait_for_session_drivers();

// A place among the threads wait_for_session_drivers waits for, held by a detached thread that is
// no driver but uses what drivers use (the configuration, the data directory's stores, the chat
// senders): a team chat's approval worker and notice deliveries. Made before the thread starts and
// moved into it, so that an exit that begins meanwhile waits for it too; the place is given back
// when the holder is destroyed (a moved-from holder holds none). Any thread.
class CountedThread {
 public:
  CountedThread();
  CountedThread(CountedThread&& other) noexcept;
  CountedThread& operator=(CountedThread&&) = delete;
  ~CountedThread();

 private:
  bool held_ = true;
};

// Asks every driver of the process to end as an exit does: its running turn cancelled, the
// shutdown flag set and Shutdown sent, so that it saves its conversation and stops. Returns how
// many drivers were still running. Any thread; does not wait.
std::size_t stop_session_drivers();

// Sends `command`; error "driver 线程已退出" when the driver has ended. Never blocks. Any thread.
Result<void> send_session_command(const SessionHandle& handle, SessionCommand command);

struct RecvEmpty {};
struct RecvDisconnected {};
struct RecvNoReceiver {};
// The next event in emission order; Empty while the driver lives and nothing waits;
// Disconnected once the driver ended and every event was taken; NoReceiver for a handle without
// an event receiver.
using RecvResult = std::variant<SessionEvent, RecvEmpty, RecvDisconnected, RecvNoReceiver>;

// One non-blocking receive under the receiver's mutex. Any thread.
RecvResult recv_session_event(const SessionHandle& handle);

// Blocks until the driver sends the session back, then lets go of every part of the handle
// (closing the command channel). Nothing when the driver ended without a session. Send Shutdown
// first: the wait only ends when the driver has stopped.
std::optional<Session> take_session_back(SessionHandle handle);

inline bool driver_exited(const SessionHandle& handle) { return handle.driver_exited->load(); }
inline bool turn_finished(const SessionHandle& handle) { return handle.turn_finished->load(); }

}  // namespace zelt::session
