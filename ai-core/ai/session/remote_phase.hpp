// Where each remote source's turn stands, and how a chat user's typed answer reaches the turn that
// waits for it: the phase of every source, the confirmation reply channel of a waiting turn, the
// answers that arrived before such a channel opened, the older pending latches and the sources
// whose turn waits for an empty final reply. Every change of phase is logged under
// "remote.phase". Each of the five tables has its own mutex; no operation holds two of them, and
// a channel is written only under the channels' mutex. Any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/channel.hpp"
#include "base/error.hpp"

namespace zelt::session {

enum class RemotePhase : std::uint8_t { Idle = 0, BusyTurn = 1, AwaitingConfirm = 2, DrainingQueue = 3 };

// "Idle", "BusyTurn", "AwaitingConfirm", "DrainingQueue", as the log lines print them.
std::string_view remote_phase_name(RemotePhase phase);

// A channel of texts that carries answers to a waiting party; whoever holds the pointer may
// receive. Closing it is how its sending side lets go: the waiting receiver then sees it closed.
using ReplyChannel = std::shared_ptr<base::Channel<std::string>>;

// An older mark that a turn of a source waits for the user: where the answer goes, the question
// and two numbers its writer keeps (a sequence and a time). Written outside the table.
struct PendingLatch {
  ReplyChannel reply;
  std::string text;
  std::uint64_t sequence = 0;
  std::int64_t since = 0;
};

struct RemotePhaseTable {
  template <typename T>
  struct Table {
    mutable std::mutex mu;
    std::map<std::string, T, std::less<>> value;  // guarded by mu
  };
  Table<PendingLatch> pending_latches;
  Table<ReplyChannel> channels;
  Table<std::string> early_replies;
  struct {
    mutable std::mutex mu;
    std::set<std::string, std::less<>> value;  // guarded by mu
  } final_reply_waiters;
  // Idle is never stored: a source without an entry is Idle.
  Table<RemotePhase> phases;
};

// Moves the source to `next`. A source blank after trimming fails with "empty source" and changes
// nothing. A differing `expected` logs WARN "phase expected {} but was {} → {} ({})" and goes on.
// Idle → DrainingQueue, AwaitingConfirm → DrainingQueue and DrainingQueue → AwaitingConfirm are
// forced: WARN "illegal transition {} → {} ({}); forcing", the phase stored, and that text
// returned as the error. A real change logs INFO "{} → {} ({})".
Result<void> set_remote_phase(RemotePhaseTable& table, std::string_view source, std::optional<RemotePhase> expected,
                              RemotePhase next);
RemotePhase remote_phase_of(const RemotePhaseTable& table, std::string_view source);
// Whether any source is BusyTurn or AwaitingConfirm.
bool any_remote_turn_active(const RemotePhaseTable& table);

// Reconciles the phase with the older awaiting marks the caller computed: a mismatch logs WARN
// "awaiting mismatch: phase={} legacy={} ({})"; when only the marks say the turn waits, the
// source is moved to AwaitingConfirm (expecting Idle). True when the source waits now.
bool sync_awaiting_phase(RemotePhaseTable& table, std::string_view source, bool legacy_awaiting);

void set_pending_latch(RemotePhaseTable& table, std::string_view source, PendingLatch latch);
bool has_pending_latch(const RemotePhaseTable& table, std::string_view source);
// Takes the latch out; WARN "take_pending 后仍有通道或 early 缓冲 ({})；应走 clear_channel" when
// one was taken and the source still has a channel or an early reply.
std::optional<PendingLatch> take_pending(RemotePhaseTable& table, std::string_view source);
// The reply channel of the source's latch, the latch left in place.
ReplyChannel pending_latch_sender(const RemotePhaseTable& table, std::string_view source);

// A new confirmation channel for the source, already holding the early reply when one came first;
// an older channel of the source is closed.
ReplyChannel open_channel(RemotePhaseTable& table, std::string_view source);
bool has_channel(const RemotePhaseTable& table, std::string_view source);
// The source's channel, removed from the table (the caller closes it when it lets go).
ReplyChannel take_channel(RemotePhaseTable& table, std::string_view source);
// Hands the trimmed answer to the source's channel (false when its receiver is gone: the answer is
// dropped), or keeps it as the source's early reply when no channel is open (a newer one replaces
// an older). A blank answer is false and kept nowhere.
bool deliver_reply(RemotePhaseTable& table, std::string_view source, std::string_view text);

void mark_final_reply_waiter(RemotePhaseTable& table, std::string_view source);
// Removes the source from the final-reply waiters; whether it was there.
bool take_final_reply_waiter(RemotePhaseTable& table, std::string_view source);

// Ends every wait of the source (early reply, channel, latch) and sets it Idle; logs INFO
// "clear_channel ({reason}) → Idle ({source})". The final-reply waiters stay.
void clear_channel(RemotePhaseTable& table, std::string_view source, std::string_view reason);

}  // namespace zelt::session
