// The process-wide state that the remote channels, the web chat jobs, the session pool and the
// server's handlers share: the configuration snapshot and API token every part of the process
// publishes and reads, the running turn of every remote source with its phase and reply channel,
// the per-source request budget, the chat tool trust counts, the newest inbound reply senders,
// the reload epoch and the session pool's per-source tables. One per process, held by a shared
// pointer; every member guards itself, and no operation holds two members' locks at once or
// sends a command while it holds one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ai/config/ai_config.hpp"
#include "ai/session/channel_progress_state.hpp"
#include "ai/session/command_channel.hpp"
#include "ai/session/remote_phase.hpp"
#include "ai/session/shared_flag.hpp"
#include "ai/session/source_registration.hpp"
#include "base/channel.hpp"
#include "base/error.hpp"

namespace zelt::session {

// A value behind its own mutex, for the pool's tables.
template <typename T>
struct Guarded {
  mutable std::mutex mu;
  T value;  // guarded by mu
};

struct Session;

// The pool's entry of one remote source: the long-lived agent session that serves it, the agent
// and conversation the source was switched or pinned to, and when it was last used. Held by a
// shared pointer (the pool and whoever works on the entry); every field is guarded by `mu`, the
// entry lock, which is taken only after the pool lock is released (remote/pool.hpp).
struct PoolSession {
  PoolSession();
  ~PoolSession();
  PoolSession(const PoolSession&) = delete;
  PoolSession& operator=(const PoolSession&) = delete;

  std::mutex mu;
  // Absent while a running turn has taken the session out of the pool.
  std::unique_ptr<Session> session;  // guarded by mu
  // The agent chosen with the agent-switch command; wins over every other choice.
  std::optional<std::string> agent_override;  // guarded by mu
  // The conversation the source is pinned to (its topic).
  std::optional<std::string> topic_override;  // guarded by mu
  // Unix seconds of the last access.
  std::int64_t last_used = 0;  // guarded by mu
};

struct LiveStateCell;

// The registered turn of a remote source: the driver's command sender, the state the driver shares
// (its pending tool entries say whether the turn waits for the user) and the turn's id.
struct RemoteTurnHandle {
  CommandSender commands;
  std::shared_ptr<LiveStateCell> status;
  std::uint64_t turn_id = 0;
};

// One source's request budget: the requests counted in the window that began at `window_start`
// (Unix seconds).
struct RateWindow {
  std::uint32_t count = 0;
  std::int64_t window_start = 0;
};

// One inbound message's reply channel, numbered in arrival order.
struct RecentSender {
  std::uint64_t sequence = 0;
  ReplyChannel sender;
};

// The tool trust chats granted, by source key, then canonical tool name, to the later calls still
// let through without asking; read from `remote_tool_trust.json` once (remote/tool_trust.hpp).
struct RemoteTrustCounts {
  bool loaded = false;
  std::map<std::string, std::map<std::string, std::uint32_t, std::less<>>, std::less<>> by_source;
};

// The identity of one turn's busy entry: compared by address, never by value.
struct BusyOwner {};
using BusyOwnerToken = std::shared_ptr<const BusyOwner>;

// The busy mark of a source's running remote turn: whose turn it is, its cancel flag, and when it
// began and last showed progress (monotonic).
struct BusyEntry {
  BusyOwnerToken owner;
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

// What a generated media file is, for the chat upload that carries it.
enum class OutboundMediaKind : std::uint8_t { Image, Audio, Video, Document };

// One generated file waiting to follow its turn's reply to the chat.
struct OutboundMedia {
  std::string path;
  std::optional<std::string> caption;
  OutboundMediaKind kind = OutboundMediaKind::Image;
  bool operator==(const OutboundMedia&) const = default;
};

struct RemoteRuntime {
  // 1 for the first runtime of the process, then one more for each.
  std::uint64_t generation = 0;
  // The id the next registered turn gets.
  std::atomic<std::uint64_t> next_turn_id{1};
  // Raised by every broadcast reload; web job turns compare it to take the new configuration.
  std::atomic<std::uint64_t> reload_epoch{0};

  mutable std::shared_mutex api_token_mu;
  std::string api_token;  // guarded by api_token_mu

  mutable std::shared_mutex config_snapshot_mu;
  std::shared_ptr<const config::AiConfig> config_snapshot;  // guarded by config_snapshot_mu

  // The pair a session published last (publish_active_conversation), and the pair the pool
  // continues with (set_active_conversation, which others write too).
  Guarded<std::optional<ConversationPair>> published_conversation;
  Guarded<std::optional<ConversationPair>> active_conversation;

  // The registered turn of each source (register_remote_turn).
  Guarded<std::map<std::string, RemoteTurnHandle, std::less<>>> turns;
  // Phases, confirmation reply channels, early replies, pending latches, final-reply waiters.
  RemotePhaseTable phases;
  Guarded<RemoteTrustCounts> tool_trust;
  Guarded<std::map<std::string, RateWindow, std::less<>>> rate_windows;
  // The newest kRecentSenderLimit inbound reply senders, oldest first, and the next number.
  Guarded<std::deque<RecentSender>> recent_senders;
  std::atomic<std::uint64_t> next_sender_sequence{0};

  // The session pool's tables, keyed by remote source. `sessions` is the pool; its mutex is the
  // pool lock.
  Guarded<std::set<std::string, std::less<>>> pooled_sources;
  Guarded<std::map<std::string, std::shared_ptr<PoolSession>, std::less<>>> sessions;
  Guarded<std::map<std::string, BusyEntry, std::less<>>> busy_turns;
  // Conversation ids changed through remote or tool activity, which a pooled session reloads.
  Guarded<std::set<std::string, std::less<>>> changed_conversations;
  // The user id of whoever started each source's current turn.
  Guarded<std::map<std::string, std::string, std::less<>>> turn_initiators;
  // Serialises this process's read-change-save of the chat pairing store; taken after the store's
  // file lock, never before it (remote/telegram_pairing.hpp).
  std::mutex pairing_mu;
  // The generated files of each source's running turn, in push order, until its reply is sent
  // (remote/outbound_media.hpp).
  Guarded<std::map<std::string, std::vector<OutboundMedia>, std::less<>>> outbound_media;

  // Sends a text to the remote chat a target (a remote source) names, from any thread; installed
  // by the remote channels. Empty: no chat can be reached in this build, nothing is sent.
  Guarded<std::function<void(std::string_view target, std::string_view text)>> chat_sender;
  // Delivers a step summary (its done, doing and next parts) to the chat a source names, from any
  // thread; installed by the remote channels beside `chat_sender`. Empty: nothing is sent.
  Guarded<std::function<void(std::string_view source, std::string_view done, std::string_view doing,
                             std::string_view next)>>
      summary_sender;
  // The progress reporting of running chat turns (channel_progress_state.hpp).
  ChannelProgressState progress;

  // The desktop remote mode (remote/http/desktop_remote.hpp): on while this process hosts the
  // desktop's remote channels; each started mark turns true once, when its thread starts.
  std::atomic<bool> desktop_remote_active{false};
  std::atomic<bool> desktop_pump_started{false};
  std::atomic<bool> desktop_heartbeat_started{false};
  // Called by the desktop pump while chat messages wait in the inbound queue; none registered.
  Guarded<std::shared_ptr<std::function<void()>>> desktop_pump_callback;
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

// Whether the runtime's fixed texts are English: its snapshot's prompt language is `en` (Chinese
// otherwise, also without a snapshot).
bool runtime_texts_english(const RemoteRuntime& runtime);

// The process-wide slot. `install_process_runtime` stores `runtime` when the slot is empty and
// gives nothing back; otherwise the slot keeps the installed one and `runtime` is handed back.
// `remote_runtime` gives the installed runtime, making one on first use (the terminal, the IDE
// channel and tests reach it without a server); `remote_runtime_installed` answers without
// making one, for the checks that must tell "none". Any thread.
std::shared_ptr<RemoteRuntime> install_process_runtime(std::shared_ptr<RemoteRuntime> runtime);
std::shared_ptr<RemoteRuntime> remote_runtime();
std::shared_ptr<RemoteRuntime> remote_runtime_installed();

// Owns one turn's entry in the runtime's turn table (source_registration.hpp): releasing it
// removes the source's handle only while that handle still carries this turn's id, so a newer turn
// of the source keeps its own.
using RemoteTurnRegistration = SourceRegistration<&RemoteRuntime::turns, &RemoteTurnHandle::turn_id>;

// Registers the turn a session starts for `source` under the next turn id, replacing an older
// handle of the source.
RemoteTurnRegistration register_remote_turn(const std::shared_ptr<RemoteRuntime>& runtime, std::string_view source,
                                            CommandSender commands, std::shared_ptr<LiveStateCell> status);
// A copy of the command sender of the source's registered turn.
std::optional<CommandSender> find_remote_turn(const RemoteRuntime& runtime, std::string_view source);
// Whether the source's registered turn waits for the user (its shared state lists pending tool
// entries). The turns lock is let go before the state's own lock is taken.
bool remote_turn_awaits_user(const RemoteRuntime& runtime, std::string_view source);

// The request budget of one source: at most kRateLimit requests in a fixed window of kRateWindow
// seconds; a refused request does not count, and a clock that went back counts as the same
// window. At most about 4096 sources are kept: a new source beyond them first drops the windows
// that began more than 119 seconds before `now`, then the oldest. The refusal text is "Too many
// requests; please try again later" or "请求过于频繁，请稍后再试" by the runtime's language. `now`
// is the wall clock in Unix seconds.
inline constexpr std::uint32_t kRateLimit = 60;
inline constexpr std::int64_t kRateWindow = 60;
inline constexpr std::size_t kRateSourceLimit = 4096;
Result<void> check_remote_rate_limit(RemoteRuntime& runtime, std::string_view source, std::int64_t now);
Result<void> check_remote_rate_limit(RemoteRuntime& runtime, std::string_view source);

// Keeps `sender` among the newest kRecentSenderLimit inbound reply senders; its sequence number.
inline constexpr std::size_t kRecentSenderLimit = 32;
std::uint64_t record_recent_sender(RemoteRuntime& runtime, ReplyChannel sender);

// Raises the reload epoch, then sends ReloadConfig to every registered turn (outside the turns
// lock); the turns that took it plus `running_web_jobs` (the web jobs queued or running).
std::size_t broadcast_remote_reload(RemoteRuntime& runtime, std::size_t running_web_jobs);

// Whether a turn driven from a remote channel runs: any source is BusyTurn or AwaitingConfirm.
bool remote_channel_active(const RemoteRuntime& runtime);

}  // namespace zelt::session
