#include "ai/session/remote_phase.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

constexpr std::string_view kPhaseTarget = "remote.phase";

bool illegal_transition(RemotePhase from, RemotePhase to) {
  using P = RemotePhase;
  return (from == P::Idle && to == P::DrainingQueue) || (from == P::AwaitingConfirm && to == P::DrainingQueue) ||
         (from == P::DrainingQueue && to == P::AwaitingConfirm);
}

template <typename T>
bool holds(const RemotePhaseTable::Table<T>& table, std::string_view source) {
  std::lock_guard lock(table.mu);
  return table.value.find(source) != table.value.end();
}

template <typename T>
std::optional<T> take(RemotePhaseTable::Table<T>& table, std::string_view source) {
  std::lock_guard lock(table.mu);
  auto found = table.value.find(source);
  if (found == table.value.end()) return std::nullopt;
  T taken = std::move(found->second);
  table.value.erase(found);
  return taken;
}

void close_channel(const ReplyChannel& channel) {
  if (channel) channel->close();
}

}  // namespace

std::string_view remote_phase_name(RemotePhase phase) {
  switch (phase) {
    case RemotePhase::Idle: return "Idle";
    case RemotePhase::BusyTurn: return "BusyTurn";
    case RemotePhase::AwaitingConfirm: return "AwaitingConfirm";
    case RemotePhase::DrainingQueue: return "DrainingQueue";
  }
  return "Idle";
}

Result<void> set_remote_phase(RemotePhaseTable& table, std::string_view source, std::optional<RemotePhase> expected,
                              RemotePhase next) {
  if (base::trim_unicode_space(source).empty()) return std::unexpected(Error("empty source"));
  std::optional<std::string> forced;
  {
    std::lock_guard lock(table.phases.mu);
    auto& phases = table.phases.value;
    const auto found = phases.find(source);
    const RemotePhase current = found == phases.end() ? RemotePhase::Idle : found->second;
    if (expected && *expected != current)
      log::warn(kPhaseTarget, fmt::format("phase expected {} but was {} → {} ({})", remote_phase_name(*expected),
                                          remote_phase_name(current), remote_phase_name(next), source));
    if (next != RemotePhase::Idle && illegal_transition(current, next)) {
      forced = fmt::format("illegal transition {} → {} ({}); forcing", remote_phase_name(current),
                           remote_phase_name(next), source);
      log::warn(kPhaseTarget, *forced);
    } else if (next != current) {
      log::info(kPhaseTarget,
                fmt::format("{} → {} ({})", remote_phase_name(current), remote_phase_name(next), source));
    }
    if (next == RemotePhase::Idle) {
      if (found != phases.end()) phases.erase(found);
    } else if (found != phases.end()) {
      found->second = next;
    } else {
      phases.emplace(std::string(source), next);
    }
  }
  if (forced) return std::unexpected(Error(std::move(*forced)));
  return {};
}

RemotePhase remote_phase_of(const RemotePhaseTable& table, std::string_view source) {
  std::lock_guard lock(table.phases.mu);
  const auto found = table.phases.value.find(source);
  return found == table.phases.value.end() ? RemotePhase::Idle : found->second;
}

bool any_remote_turn_active(const RemotePhaseTable& table) {
  std::lock_guard lock(table.phases.mu);
  for (const auto& [source, phase] : table.phases.value)
    if (phase == RemotePhase::BusyTurn || phase == RemotePhase::AwaitingConfirm) return true;
  return false;
}

bool sync_awaiting_phase(RemotePhaseTable& table, std::string_view source, bool legacy_awaiting) {
  const RemotePhase phase = remote_phase_of(table, source);
  const bool awaiting = phase == RemotePhase::AwaitingConfirm;
  if (awaiting != legacy_awaiting)
    log::warn(kPhaseTarget, fmt::format("awaiting mismatch: phase={} legacy={} ({})", remote_phase_name(phase),
                                        legacy_awaiting, source));
  if (awaiting || !legacy_awaiting) return awaiting;
  (void)set_remote_phase(table, source, RemotePhase::Idle, RemotePhase::AwaitingConfirm);
  return true;
}

void set_pending_latch(RemotePhaseTable& table, std::string_view source, PendingLatch latch) {
  std::lock_guard lock(table.pending_latches.mu);
  table.pending_latches.value.insert_or_assign(std::string(source), std::move(latch));
}

bool has_pending_latch(const RemotePhaseTable& table, std::string_view source) {
  return holds(table.pending_latches, source);
}

std::optional<PendingLatch> take_pending(RemotePhaseTable& table, std::string_view source) {
  auto latch = take(table.pending_latches, source);
  if (latch && (has_channel(table, source) || holds(table.early_replies, source)))
    log::warn(kPhaseTarget, fmt::format("take_pending 后仍有通道或 early 缓冲 ({})；应走 clear_channel", source));
  return latch;
}

ReplyChannel pending_latch_sender(const RemotePhaseTable& table, std::string_view source) {
  std::lock_guard lock(table.pending_latches.mu);
  const auto found = table.pending_latches.value.find(source);
  return found == table.pending_latches.value.end() ? nullptr : found->second.reply;
}

ReplyChannel open_channel(RemotePhaseTable& table, std::string_view source) {
  auto channel = std::make_shared<base::Channel<std::string>>();
  if (auto early = take(table.early_replies, source); early && !early->empty()) channel->send(std::move(*early));
  ReplyChannel older;
  {
    std::lock_guard lock(table.channels.mu);
    auto& slot = table.channels.value[std::string(source)];
    older = std::exchange(slot, channel);
  }
  close_channel(older);
  return channel;
}

bool has_channel(const RemotePhaseTable& table, std::string_view source) { return holds(table.channels, source); }

ReplyChannel take_channel(RemotePhaseTable& table, std::string_view source) {
  return take(table.channels, source).value_or(nullptr);
}

bool deliver_reply(RemotePhaseTable& table, std::string_view source, std::string_view text) {
  const std::string_view answer = base::trim_unicode_space(text);
  if (answer.empty()) return false;
  {
    std::lock_guard lock(table.channels.mu);
    if (const auto found = table.channels.value.find(source); found != table.channels.value.end()) {
      // The table's pointer alone left: the waiting side has let go, and nobody would read it.
      if (found->second.use_count() <= 1) return false;
      return found->second->send(std::string(answer));
    }
  }
  std::lock_guard lock(table.early_replies.mu);
  table.early_replies.value.insert_or_assign(std::string(source), std::string(answer));
  return true;
}

void mark_final_reply_waiter(RemotePhaseTable& table, std::string_view source) {
  std::lock_guard lock(table.final_reply_waiters.mu);
  table.final_reply_waiters.value.emplace(source);
}

bool take_final_reply_waiter(RemotePhaseTable& table, std::string_view source) {
  std::lock_guard lock(table.final_reply_waiters.mu);
  const auto found = table.final_reply_waiters.value.find(source);
  if (found == table.final_reply_waiters.value.end()) return false;
  table.final_reply_waiters.value.erase(found);
  return true;
}

void clear_channel(RemotePhaseTable& table, std::string_view source, std::string_view reason) {
  (void)take(table.early_replies, source);
  close_channel(take_channel(table, source));
  // The latch's reply channel belongs to the inbound message that set it; it is only let go.
  (void)take_pending(table, source);
  (void)set_remote_phase(table, source, std::nullopt, RemotePhase::Idle);
  log::info(kPhaseTarget, fmt::format("clear_channel ({}) → Idle ({})", reason, source));
}

}  // namespace zelt::session
