#include "ai/session/remote_runtime.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "ai/session/live_state.hpp"
#include "ai/session/outbound_media_target.hpp"
#include "ai/session/session.hpp"
#include "base/time.hpp"

namespace zelt::session {

namespace {

std::atomic<std::uint64_t> next_generation{1};

struct RuntimeSlot {
  std::mutex mu;
  std::shared_ptr<RemoteRuntime> runtime;  // guarded by mu
};

RuntimeSlot& runtime_slot() {
  static RuntimeSlot slot;
  return slot;
}

}  // namespace

// Out of line: the session's type is complete only here.
PoolSession::PoolSession() = default;
PoolSession::~PoolSession() = default;

std::shared_ptr<RemoteRuntime> new_runtime_state() {
  auto runtime = std::make_shared<RemoteRuntime>();
  runtime->generation = next_generation.fetch_add(1);
  return runtime;
}

void publish_config_snapshot(RemoteRuntime& runtime, config::AiConfig configuration) {
  // Built outside the lock; the writer only swaps the pointer.
  auto snapshot = std::make_shared<const config::AiConfig>(std::move(configuration));
  std::unique_lock lock(runtime.config_snapshot_mu);
  runtime.config_snapshot.swap(snapshot);
  lock.unlock();
  // The previous snapshot is released here, outside the lock, unless readers still hold it.
}

void set_runtime_state_text(RemoteRuntime& runtime, std::string_view text) {
  std::string copy(text);
  std::unique_lock lock(runtime.api_token_mu);
  runtime.api_token.swap(copy);
}

std::string runtime_api_token(const RemoteRuntime& runtime) {
  std::shared_lock lock(runtime.api_token_mu);
  return runtime.api_token;
}

std::shared_ptr<const config::AiConfig> config_snapshot_ref(const RemoteRuntime& runtime) {
  std::shared_lock lock(runtime.config_snapshot_mu);
  return runtime.config_snapshot;
}

std::optional<config::AiConfig> remote_config_snapshot(const RemoteRuntime& runtime) {
  auto snapshot = config_snapshot_ref(runtime);
  if (!snapshot) return std::nullopt;
  return *snapshot;
}

bool runtime_texts_english(const RemoteRuntime& runtime) {
  const auto snapshot = config_snapshot_ref(runtime);
  return snapshot != nullptr && snapshot->prompt_language == config::PromptLanguage::En;
}

std::shared_ptr<RemoteRuntime> install_process_runtime(std::shared_ptr<RemoteRuntime> runtime) {
  auto& slot = runtime_slot();
  std::lock_guard lock(slot.mu);
  if (slot.runtime) return runtime;
  slot.runtime = std::move(runtime);
  return nullptr;
}

std::shared_ptr<RemoteRuntime> remote_runtime() {
  auto& slot = runtime_slot();
  std::lock_guard lock(slot.mu);
  if (!slot.runtime) slot.runtime = new_runtime_state();
  return slot.runtime;
}

std::shared_ptr<RemoteRuntime> remote_runtime_installed() {
  auto& slot = runtime_slot();
  std::lock_guard lock(slot.mu);
  return slot.runtime;
}

RemoteTurnRegistration register_remote_turn(const std::shared_ptr<RemoteRuntime>& runtime, std::string_view source,
                                            CommandSender commands, std::shared_ptr<LiveStateCell> status) {
  const std::uint64_t turn_id = runtime->next_turn_id.fetch_add(1);
  RemoteTurnHandle replaced;  // an older handle of the source, let go outside the lock
  {
    std::lock_guard lock(runtime->turns.mu);
    auto& slot = runtime->turns.value[std::string(source)];
    replaced = std::exchange(slot, RemoteTurnHandle{std::move(commands), std::move(status), turn_id});
  }
  return RemoteTurnRegistration(runtime, std::string(source), turn_id);
}

std::optional<CommandSender> find_remote_turn(const RemoteRuntime& runtime, std::string_view source) {
  std::lock_guard lock(runtime.turns.mu);
  const auto found = runtime.turns.value.find(source);
  if (found == runtime.turns.value.end()) return std::nullopt;
  return found->second.commands;
}

bool remote_turn_awaits_user(const RemoteRuntime& runtime, std::string_view source) {
  std::shared_ptr<LiveStateCell> status;
  {
    std::lock_guard lock(runtime.turns.mu);
    const auto found = runtime.turns.value.find(source);
    if (found == runtime.turns.value.end()) return false;
    status = found->second.status;
  }
  if (!status) return false;
  std::lock_guard lock(status->mu);
  return !status->state.pending_tool_entries.empty();
}

Result<void> check_remote_rate_limit(RemoteRuntime& runtime, std::string_view source, std::int64_t now) {
  const bool english = runtime_texts_english(runtime);
  {
    std::lock_guard lock(runtime.rate_windows.mu);
    auto& windows = runtime.rate_windows.value;
    auto found = windows.find(source);
    if (found == windows.end()) {
      if (windows.size() >= kRateSourceLimit) {
        std::erase_if(windows, [&](const auto& entry) { return now - entry.second.window_start > 119; });
        if (windows.size() >= kRateSourceLimit)
          windows.erase(std::ranges::min_element(
              windows, [](const auto& a, const auto& b) { return a.second.window_start < b.second.window_start; }));
      }
      found = windows.emplace(std::string(source), RateWindow{0, now}).first;
    }
    RateWindow& window = found->second;
    if (now - window.window_start >= kRateWindow) {
      window = RateWindow{1, now};
      return {};
    }
    if (window.count < kRateLimit) {
      ++window.count;
      return {};
    }
  }
  return std::unexpected(Error(english ? "Too many requests; please try again later" : "请求过于频繁，请稍后再试"));
}

Result<void> check_remote_rate_limit(RemoteRuntime& runtime, std::string_view source) {
  return check_remote_rate_limit(runtime, source, static_cast<std::int64_t>(base::unix_now_secs()));
}

std::uint64_t record_recent_sender(RemoteRuntime& runtime, ReplyChannel sender) {
  const std::uint64_t sequence = runtime.next_sender_sequence.fetch_add(1);
  std::deque<RecentSender> dropped;  // let go outside the lock
  {
    std::lock_guard lock(runtime.recent_senders.mu);
    auto& senders = runtime.recent_senders.value;
    senders.push_back(RecentSender{sequence, std::move(sender)});
    while (senders.size() > kRecentSenderLimit) {
      dropped.push_back(std::move(senders.front()));
      senders.pop_front();
    }
  }
  return sequence;
}

std::size_t broadcast_remote_reload(RemoteRuntime& runtime, std::size_t running_web_jobs) {
  runtime.reload_epoch.fetch_add(1);
  std::vector<CommandSender> senders;
  {
    std::lock_guard lock(runtime.turns.mu);
    for (const auto& [source, handle] : runtime.turns.value) senders.push_back(handle.commands);
  }
  std::size_t reached = 0;
  for (const auto& sender : senders) reached += sender.send(ReloadConfig{}).has_value();
  return reached + running_web_jobs;
}

bool remote_channel_active(const RemoteRuntime& runtime) {
  return outbound_media_target_of(runtime).has_value() || any_remote_turn_active(runtime.phases);
}

}  // namespace zelt::session
