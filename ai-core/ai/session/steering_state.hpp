// What a session keeps of the messages that arrive while a turn runs: the in-memory steering
// queue of a process without the durable inbox, the mailbox its running delegations read, and the
// state of the user's current request.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::session {

// Most texts of the in-memory steering queue; a new one drops the oldest.
inline constexpr std::size_t kSteeringQueueLimit = 64;
// What the user's message list shows of a steering text taken in: this prefix and the text.
inline constexpr std::string_view kSteeringEchoPrefix = "↪ 纠偏: ";
// Most messages waiting in the delegation mailbox; a new one drops the oldest.
inline constexpr std::size_t kDelegationSteeringLimit = 32;

// One steering message for the session's running delegations.
struct DelegationSteer {
  std::string text;
  std::optional<std::string> target_agent;  // none: every running delegation
  bool operator==(const DelegationSteer&) const = default;
};

// The mailbox the running delegations read, shared with them. `broken` is set by a holder that
// failed while holding the lock; later writers then skip it.
struct DelegationSteeringMailbox {
  std::mutex mu;
  std::vector<DelegationSteer> entries;  // guarded by mu; oldest first
  bool broken = false;                   // guarded by mu
};

// One event of the current request's history.
struct CurrentRequestEvent {
  std::string kind;  // "reset"
  bool value = false;
  bool operator==(const CurrentRequestEvent&) const = default;
};

// The user's current request as the inbound pipeline and the remote runtime keep it.
struct CurrentRequest {
  std::string text;                // the request's description
  std::vector<std::string> terms;  // the terms derived from it
  // A request the message pipeline holds while it waits: its four texts, whose meaning the
  // pipeline that holds it gives them.
  std::optional<std::array<std::string, 4>> pending;
  std::vector<CurrentRequestEvent> events;
};

// Drops the pending record and empties the text and the terms; when a record was pending, appends
// the event {"reset", true}. Whether a record was pending.
bool reset_pending_request(CurrentRequest& request);

}  // namespace zelt::session
