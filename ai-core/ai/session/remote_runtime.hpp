// The process-wide state that the remote channels, the session pool and the server's handlers
// share: the configuration snapshot and API token every part of the process publishes and reads,
// and the session pool's per-source tables. One per process, held by a shared pointer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "ai/config/ai_config.hpp"
#include "ai/session/command_channel.hpp"
#include "ai/session/shared_flag.hpp"
#include "base/channel.hpp"

namespace zelt::session {

// A value behind its own mutex, for the pool's tables.
template <typename T>
struct Guarded {
  mutable std::mutex mu;
  T value;  // guarded by mu
};

// The pool session serving one remote source.
struct PooledSession {
  CommandSender commands;
  // Set while the session has work in progress.
  SharedFlag busy = make_flag();
  // When the session last did something (touch_session_activity).
  std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
  // The token of the registration that put the entry here (pool_registration.hpp); 0: none.
  std::uint64_t registration = 0;
};

// One running remote turn.
struct RemoteTurn {
  SharedFlag cancel = make_flag();
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point last_progress;
};

// An (agent id, topic id) pair that a session published.
struct ConversationPair {
  std::string agent_id;
  std::string conversation_id;
  bool operator==(const ConversationPair&) const = default;
};

struct RemoteRuntime {
  // 0 for the first runtime of the process, then one more for each.
  std::uint64_t instance_number = 0;

  mutable std::shared_mutex api_token_mu;
  std::string api_token;  // guarded by api_token_mu

  mutable std::shared_mutex config_snapshot_mu;
  std::shared_ptr<const config::AiConfig> config_snapshot;  // guarded by config_snapshot_mu

  // The pair a session published last (publish_active_conversation), and the pair the pool
  // continues with (set_active_conversation, which others write too).
  Guarded<std::optional<ConversationPair>> published_conversation;
  Guarded<std::optional<ConversationPair>> active_conversation;

  // The session pool's tables, keyed by remote source.
  Guarded<std::set<std::string, std::less<>>> confirm_pending;
  Guarded<std::set<std::string, std::less<>>> input_latch_pending;
  Guarded<std::set<std::string, std::less<>>> pooled_sources;
  Guarded<std::map<std::string, std::shared_ptr<base::Channel<std::string>>, std::less<>>> reply_waiters;
  Guarded<std::map<std::string, PooledSession, std::less<>>> sessions;
  Guarded<std::map<std::string, RemoteTurn, std::less<>>> turns;

  // Sends a text to the remote chat a target (a remote source) names, from any thread; installed
  // by the remote channels. Empty: no chat can be reached in this build, nothing is sent.
  Guarded<std::function<void(std::string_view target, std::string_view text)>> chat_sender;
};

// A new runtime with an empty token, no snapshot and empty tables.
std::shared_ptr<RemoteRuntime> new_runtime_state();

// Replaces the snapshot with `configuration`; readers holding the previous one keep it.
void publish_config_snapshot(RemoteRuntime& runtime, config::AiConfig configuration);
// Replaces the API token with a copy of `text`.
void set_runtime_state_text(RemoteRuntime& runtime, std::string_view text);
// The API token now.
std::string runtime_api_token(const RemoteRuntime& runtime);
// The snapshot now (shared, never changed in place), or nothing before the first publication.
std::shared_ptr<const config::AiConfig> config_snapshot_ref(const RemoteRuntime& runtime);
// A copy of the snapshot, taken outside the lock, or nothing before the first publication.
std::optional<config::AiConfig> remote_config_snapshot(const RemoteRuntime& runtime);

// The process-wide slot: `install_remote_runtime` stores a runtime once (a later call keeps the
// first and returns false); `remote_runtime` gives it, making one on first use. Any thread.
bool install_remote_runtime(std::shared_ptr<RemoteRuntime> runtime);
std::shared_ptr<RemoteRuntime> remote_runtime();

}  // namespace zelt::session
