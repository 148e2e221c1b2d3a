// The words an inbox entry is stored with: how its message is used, when it is delivered, where
// it stands, and how urgent it is. Shared by the journal's records and by the sessions that file
// and take entries.
#pragma once

#include <cstdint>

#include "base/record/enumeration.hpp"

namespace zelt::inbox {

// How an inbox message is to be used: a follow-up that waits for a turn of its own, steering for
// the turn in progress, or supplementary context that needs no direct reply (value 2).
enum class InboxKind : std::uint8_t { Followup = 0, Steer = 1, Inject = 2 };
constexpr auto record_words(record::of<InboxKind>) {
  return record::words<InboxKind>("InboxKind", "followup", "steer", "inject");
}

// When a stored inbox entry is delivered: at the session's next turn, or at the next step of the
// turn in progress.
enum class InboxPhase : std::uint8_t { NextTurn, NextStep };
constexpr auto record_words(record::of<InboxPhase>) {
  return record::words<InboxPhase>("InboxPhase", "next_turn", "next_step");
}

// Where a stored inbox entry stands: waiting, claimed by a session, used, or dropped unused.
enum class InboxStatus : std::uint8_t { Pending, Claimed, Consumed, Discarded };
constexpr auto record_words(record::of<InboxStatus>) {
  return record::words<InboxStatus>("InboxStatus", "pending", "claimed", "consumed", "discarded");
}

// The order pending entries are delivered in: high before normal before low. The task records'
// priority words, in a type of its own because the inbox stands below the task records.
enum class InboxPriority : std::uint8_t { Low, Normal, High };
constexpr auto record_words(record::of<InboxPriority>) {
  return record::words<InboxPriority>("InboxPriority", "low", "normal", "high");
}

}  // namespace zelt::inbox
