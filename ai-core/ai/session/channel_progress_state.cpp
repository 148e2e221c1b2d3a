#include "ai/session/channel_progress_state.hpp"

#include <utility>

#include "ai/session/remote_runtime.hpp"

namespace zelt::session {

namespace {

struct ProgressSourceSlot {
  std::string source;
  std::uint64_t generation = 0;
};

thread_local std::optional<ProgressSourceSlot> progress_source_slot;

template <typename Set>
bool take_from(ProgressTable<Set>& table, std::string_view source) {
  std::lock_guard lock(table.mu);
  auto it = table.value.find(source);
  if (it == table.value.end()) return false;
  table.value.erase(it);
  return true;
}

}  // namespace

ProgressState new_progress_state(ChannelTarget target, std::chrono::steady_clock::time_point now) {
  ProgressState state;
  state.target = std::move(target);
  state.started_at = now;
  state.status_updated_at = now;
  return state;
}

std::optional<ProgressState> take_progress_state(ChannelProgressState& progress, std::string_view source) {
  std::lock_guard lock(progress.states.mu);
  auto it = progress.states.value.find(source);
  if (it == progress.states.value.end()) return std::nullopt;
  ProgressState state = std::move(it->second);
  progress.states.value.erase(it);
  return state;
}

void put_progress_state(ChannelProgressState& progress, std::string_view source, ProgressState state) {
  std::lock_guard lock(progress.states.mu);
  progress.states.value.insert_or_assign(std::string(source), std::move(state));
}

bool take_direct_sent(ChannelProgressState& progress, std::string_view source) {
  return take_from(progress.direct_sent, source);
}
void clear_direct_sent(ChannelProgressState& progress, std::string_view source) {
  (void)take_from(progress.direct_sent, source);
}
bool take_claimed_final(ChannelProgressState& progress, std::string_view source) {
  return take_from(progress.claimed_final, source);
}
void clear_claimed_final(ChannelProgressState& progress, std::string_view source) {
  (void)take_from(progress.claimed_final, source);
}
void clear_last_direct_text(ChannelProgressState& progress, std::string_view source) {
  (void)take_from(progress.last_direct_text, source);
}

void book_direct_send(ChannelProgressState& progress, std::string_view source, std::string_view text) {
  {
    std::lock_guard lock(progress.direct_sent.mu);
    progress.direct_sent.value.emplace(source);
  }
  std::lock_guard lock(progress.last_direct_text.mu);
  progress.last_direct_text.value.insert_or_assign(std::string(source), std::string(text));
}

void set_progress_source(std::optional<std::string_view> source, const RemoteRuntime& runtime) {
  if (!source) {
    progress_source_slot.reset();
    return;
  }
  progress_source_slot = ProgressSourceSlot{std::string(*source), runtime.generation};
}

std::optional<std::string> current_progress_source() {
  if (!progress_source_slot) return std::nullopt;
  const auto runtime = remote_runtime_installed();
  if (!runtime || runtime->generation != progress_source_slot->generation) return std::nullopt;
  return progress_source_slot->source;
}

void clear_progress_source_if(std::string_view source, const RemoteRuntime& runtime) {
  if (progress_source_slot && progress_source_slot->source == source &&
      progress_source_slot->generation == runtime.generation)
    progress_source_slot.reset();
}

}  // namespace zelt::session
