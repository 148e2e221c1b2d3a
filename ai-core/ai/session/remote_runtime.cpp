#include "ai/session/remote_runtime.hpp"

#include <utility>

namespace zelt::session {

namespace {

std::atomic<std::uint64_t> next_instance_number{0};

struct RuntimeSlot {
  std::mutex mu;
  std::shared_ptr<RemoteRuntime> runtime;  // guarded by mu
};

RuntimeSlot& runtime_slot() {
  static RuntimeSlot slot;
  return slot;
}

}  // namespace

std::shared_ptr<RemoteRuntime> new_runtime_state() {
  auto runtime = std::make_shared<RemoteRuntime>();
  runtime->instance_number = next_instance_number.fetch_add(1);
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

bool install_remote_runtime(std::shared_ptr<RemoteRuntime> runtime) {
  auto& slot = runtime_slot();
  std::lock_guard lock(slot.mu);
  if (slot.runtime) return false;
  slot.runtime = std::move(runtime);
  return true;
}

std::shared_ptr<RemoteRuntime> remote_runtime() {
  auto& slot = runtime_slot();
  std::lock_guard lock(slot.mu);
  if (!slot.runtime) slot.runtime = new_runtime_state();
  return slot.runtime;
}

}  // namespace zelt::session
