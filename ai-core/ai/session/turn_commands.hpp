// How commands are taken while a turn's model step runs and the actor does not wait on its
// channel: cancels, watchdog answers and delegation controls act at once, everything else is set
// aside in the turn's deferred queue, in arrival order, and given back to the actor's own channel
// when the step is over. Also the per-thread poller and the callbacks the turn loop calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <variant>
#include <vector>

#include "ai/session/command_channel.hpp"
#include "ai/session/event_sink.hpp"
#include "ai/session/shared_flag.hpp"

namespace zelt::session {

struct DelegationControlQueue;
struct Session;

struct DeferredQueue {
  std::mutex mu;
  std::vector<SessionCommand> commands;  // guarded by mu
};

// What a running turn shares with the actor.
struct TurnHandles {
  std::shared_ptr<CommandReceiver> receiver;
  std::shared_ptr<DriverCommandSender> own_sender;
  SharedFlag cancel;
  SharedFlag shutdown;
  std::shared_ptr<DeferredQueue> deferred_queue;
  std::shared_ptr<PendingConfirmSlot> pending_confirm_slot;
  std::shared_ptr<DelegationControlQueue> delegation_control_queue;
  std::shared_ptr<LiveStateCell> live;
  std::shared_ptr<EventSink> sink;
  // Set when the session's conversation must not be saved (an empty flag: save).
  SharedFlag no_persist;
};

// Takes every command waiting on the receiver without blocking, under the receiver's mutex:
// Cancel and Interrupt set `cancel` (the text is dropped); WatchdogChoice is recorded into the
// pending-confirmation slot; DelegationControl is appended to the delegation control queue;
// Shutdown sets `cancel` and `shutdown`; every other command is appended to `deferred_queue`.
// Nothing is answered with an event. Driver thread (or a delegation round with its own handles).
void drain_commands_during_turn(CommandReceiver& receiver, std::atomic<bool>& cancel,
                                std::atomic<bool>& shutdown, DeferredQueue& deferred_queue,
                                PendingConfirmSlot& pending_confirm_slot,
                                DelegationControlQueue& delegation_control_queue);

// Sends every deferred command, in order, back to the actor's own channel and empties the queue.
// Commands that can no longer be sent (the channel closed) are dropped.
void redeliver_deferred_commands(DeferredQueue& deferred_queue, const DriverCommandSender& own_sender);

// Drains with the turn's handles; then, when `cancel` is set, sets every flag in `extra_cancel`
// (the cancel flags of delegated agents). Returns whether `cancel` is set.
class TurnCommandPoller {
 public:
  explicit TurnCommandPoller(TurnHandles handles) : handles_(std::move(handles)) {}
  bool operator()(std::span<const SharedFlag> extra_cancel = {}) const;

 private:
  TurnHandles handles_;
};

// The turn loop's and long tools' call between steps of their own work: drains with the handles.
using CommandPollCallback = std::function<void()>;
CommandPollCallback make_command_poll_callback(TurnHandles handles);

// Given a record, it becomes the live state's active tool; given only an id, the active tool is
// cleared when it carries that id (a later call may already have replaced it).
using ActiveToolEvent = std::variant<ActiveTool, std::uint64_t>;
using ActiveToolCallback = std::function<void(ActiveToolEvent)>;
ActiveToolCallback make_active_tool_callback(std::shared_ptr<LiveStateCell> live);

// The session's watchdog prompt sink: a question with a prompt becomes the live state's pending
// question at once (the driver is inside a tool wait and publishes nothing meanwhile); an empty
// prompt clears it when it carries that question's id. Any thread.
using WatchdogPromptCallback = std::function<void(const PendingConfirm&)>;
WatchdogPromptCallback make_watchdog_prompt_callback(std::shared_ptr<LiveStateCell> live);

// The current thread's poller slot, holding at most one poller.
void install_turn_command_poller(TurnCommandPoller poller);
void remove_turn_command_poller();
// Calls the current thread's poller; false when none is installed.
bool poll_turn_commands(std::span<const SharedFlag> extra_cancel = {});

}  // namespace zelt::session
