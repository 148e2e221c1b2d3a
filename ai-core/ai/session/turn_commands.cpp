#include "ai/session/turn_commands.hpp"
#include "ai/session/session.hpp"
#include "base/overloaded.hpp"

#include <optional>
#include <utility>

namespace zelt::session {

namespace {

thread_local std::optional<TurnCommandPoller> current_poller;

}  // namespace

void drain_commands_during_turn(CommandReceiver& receiver, std::atomic<bool>& cancel,
                                std::atomic<bool>& shutdown, DeferredQueue& deferred_queue,
                                PendingConfirmSlot& pending_confirm_slot,
                                DelegationControlQueue& delegation_control_queue) {
  std::lock_guard receiver_lock(receiver.mu);
  while (true) {
    auto next = receiver.channel->try_receive();
    if (!next) return;  // nothing waiting, or closed
    std::visit(base::Overloaded{
                   [&](Cancel&) { cancel.exchange(true); },
                   [&](Interrupt&) { cancel.exchange(true); },
                   [&](WatchdogChoice& c) { answer_pending_confirm(pending_confirm_slot, c.request_id, c.decision); },
                   [&](DelegationControl& c) {
                     std::lock_guard lock(delegation_control_queue.mu);
                     delegation_control_queue.entries.push_back(
                         {std::move(c.action), std::move(c.target), std::move(c.argument)});
                   },
                   [&](Shutdown&) {
                     cancel.exchange(true);
                     shutdown.exchange(true);
                   },
                   [&](auto&) {
                     std::lock_guard lock(deferred_queue.mu);
                     deferred_queue.commands.push_back(std::move(*next));
                   },
               },
               *next);
  }
}

void redeliver_deferred_commands(DeferredQueue& deferred_queue, const DriverCommandSender& own_sender) {
  std::vector<SessionCommand> commands;
  {
    std::lock_guard lock(deferred_queue.mu);
    commands.swap(deferred_queue.commands);
  }
  for (auto& command : commands) (void)own_sender.send(std::move(command));
}

bool TurnCommandPoller::operator()(std::span<const SharedFlag> extra_cancel) const {
  drain_commands_during_turn(*handles_.receiver, *handles_.cancel, *handles_.shutdown, *handles_.deferred_queue,
                             *handles_.pending_confirm_slot, *handles_.delegation_control_queue);
  const bool cancelled = handles_.cancel->load();
  if (cancelled)
    for (const auto& flag : extra_cancel)
      if (flag) flag->exchange(true);
  return cancelled;
}

CommandPollCallback make_command_poll_callback(TurnHandles handles) {
  return [handles = std::move(handles)] {
    drain_commands_during_turn(*handles.receiver, *handles.cancel, *handles.shutdown, *handles.deferred_queue,
                               *handles.pending_confirm_slot, *handles.delegation_control_queue);
  };
}

ActiveToolCallback make_active_tool_callback(std::shared_ptr<LiveStateCell> live) {
  return [live = std::move(live)](ActiveToolEvent event) {
    std::lock_guard lock(live->mu);
    auto& active = live->state.active_tool;
    if (auto* record = std::get_if<ActiveTool>(&event)) {
      active = std::move(*record);
    } else if (active && active->id == std::get<std::uint64_t>(event)) {
      active.reset();
    }
  };
}

WatchdogPromptCallback make_watchdog_prompt_callback(std::shared_ptr<LiveStateCell> live) {
  return [live = std::move(live)](const PendingConfirm& question) {
    std::lock_guard lock(live->mu);
    auto& shown = live->state.pending_confirm;
    if (!question.prompt.empty()) {
      shown = question;
    } else if (shown && shown->request_id == question.request_id) {
      shown.reset();
    }
  };
}

void install_turn_command_poller(TurnCommandPoller poller) { current_poller.emplace(std::move(poller)); }

void remove_turn_command_poller() { current_poller.reset(); }

bool poll_turn_commands(std::span<const SharedFlag> extra_cancel) {
  return current_poller ? (*current_poller)(extra_cancel) : false;
}

}  // namespace zelt::session
