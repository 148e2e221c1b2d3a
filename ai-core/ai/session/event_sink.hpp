// Where a session's events go: the sending end of the event channel together with the live
// state. The driver builds it on its own thread from an `EventSinkFactory`; the turn loop holds it
// during a model step.
#pragma once

#include <functional>
#include <memory>

#include "ai/session/live_state.hpp"
#include "ai/session/session_event.hpp"
#include "base/channel.hpp"

namespace zelt::session {

using EventChannel = base::Channel<SessionEvent>;

class EventSink {
 public:
  EventSink(std::shared_ptr<EventChannel> events, std::shared_ptr<LiveStateCell> live)
      : events_(std::move(events)), live_(std::move(live)) {}
  EventSink(const EventSink&) = delete;
  EventSink& operator=(const EventSink&) = delete;
  // The last sink of a driver closes the event channel: the owner then reads the events still
  // queued and after them Disconnected.
  ~EventSink() { close(); }

  // Sends `event`; dropped without an error when the owner's receiver is gone. Any thread.
  void emit(SessionEvent event) const {
    if (events_) events_->send(std::move(event));
  }
  const std::shared_ptr<LiveStateCell>& live_state() const { return live_; }
  // Refuses further events; the owner reads what is queued and then Disconnected. The driver
  // calls it when it ends, whoever still holds the sink.
  void close() const {
    if (events_) events_->close();
  }

 private:
  std::shared_ptr<EventChannel> events_;
  std::shared_ptr<LiveStateCell> live_;
};

// Called once, on the driver thread, with the live state; owns the event channel's sending end.
using EventSinkFactory = std::function<std::shared_ptr<EventSink>(std::shared_ptr<LiveStateCell>)>;

}  // namespace zelt::session
