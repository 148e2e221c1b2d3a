// The remote session pool: one long-lived agent session per remote source (a chat, a web-console
// conversation, a gateway conversation), so that consecutive messages of one chat continue one
// conversation with one agent. The pool lives in the process's remote runtime; its lock is held
// for eviction, lookup, creation and insertion only, and an entry's own lock is taken after the
// pool lock is let go (pool lock, then entry lock, never the other way). Every pool operation
// takes the source key and the caller's configuration and first runs the common access sequence:
// idle entries evicted, the entry looked up or built, its configuration and binding refreshed.
// Any thread; a turn that runs long takes the session out instead of holding its entry.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ai/config/agent_profile.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/session/remote_runtime.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::remote {

// An entry unused for this many seconds or more is evicted by the next pool access.
inline constexpr std::int64_t kPoolIdleSecs = 1800;

// Keeps ASCII letters and digits and turns every other character (a whole UTF-8 character, not
// each of its bytes) into one "_".
std::string sanitize_alnum_component(std::string_view text);

// The binding table: the conversation id a new binding of a chat key gets ("tg-", "wechat-",
// "wx-", "http-" or "remote-" forms) and the session's title ("Telegram …", "企业微信", "个人微信",
// "HTTP 远程", "Web 对话" for a web key, "远程对话").
std::string pool_conversation_id(std::string_view source);
std::string remote_session_label(std::string_view source);

// Whether the key is a web-console or gateway key that carries its own agent and conversation.
bool is_web_pool_key(std::string_view source);

// The (agent, conversation) a source is bound to: the key's own pair for a web or gateway key,
// else resolve_agent_for_session_key's agent and pool_conversation_id.
session::ConversationPair resolve_remote_chat_target(std::string_view source, const config::AiConfig& config);

using PoolMap = std::map<std::string, std::shared_ptr<session::PoolSession>, std::less<>>;

// Drops every entry idle for kPoolIdleSecs or more at `now` (saturating); an entry whose lock is
// held is kept. The caller holds the pool lock.
void evict_idle_remote_sessions(PoolMap& pool, std::int64_t now);

// Binds `session` to `agent` and `conversation`: an unknown agent becomes "assistant" with WARN
// "Agent「{}」不存在（remote source 会话初始化），回退到 assistant" (ai.remote); the configuration
// replaced by `config`, the role's permission preset applied, `max_tier` lowered to
// `remote_max_tier`, pending calls cleared; INFO "绑定远程会话 agent={} conv={} title={}"; the
// conversation opened from the store, or started empty under that id.
void start_remote_session(session::Session& session, const config::AiConfig& config, std::string_view agent,
                          std::string_view conversation, std::string_view title);
// start_remote_session with resolve_remote_chat_target and remote_session_label of `source`.
void remote_session_dispatch(session::Session& session, const config::AiConfig& config, std::string_view source);

// The profile of the session's agent among the configured ones, else the first built-in profile.
config::AgentProfile pool_session_agent_profile(const session::Session& session);

// Unix seconds now, the clock of the pool.
std::int64_t pool_now();

// Runs the common access sequence and then `step` with the entry, its lock held (the pooled web
// turn holds it for the whole turn).
void access_pool_entry(const std::shared_ptr<session::RemoteRuntime>& runtime, std::string_view source,
                       const config::AiConfig& config, const std::function<void(session::PoolSession&)>& step,
                       std::int64_t now = pool_now());

// Gives the entry's session to the caller (a turn), leaving the entry without one; nothing while
// another turn holds it.
std::optional<session::Session> take_pool_session(const std::shared_ptr<session::RemoteRuntime>& runtime,
                                                  std::string_view source, const config::AiConfig& config,
                                                  std::int64_t now = pool_now());
// Puts `session` back into the source's entry (a fresh entry when the old one was evicted),
// dropping a session the entry got meanwhile.
void return_pool_session(const std::shared_ptr<session::RemoteRuntime>& runtime, std::string_view source,
                         const config::AiConfig& config, session::Session session, std::int64_t now = pool_now());

// Whether the entry's session is present and has tool calls waiting for confirmation.
bool pool_has_pending_confirm(const std::shared_ptr<session::RemoteRuntime>& runtime, std::string_view source,
                              const config::AiConfig& config, std::int64_t now = pool_now());

// A chat message while the session's calls wait for confirmation that is not itself an answer:
// the session takes it as steering or as a new request (handle_message_during_confirm); when that
// says nothing and calls still wait, the confirmation message is built again with the legend in
// the language of `config`. Empty while the session is taken.
std::string answer_pool_confirm(const std::shared_ptr<session::RemoteRuntime>& runtime, std::string_view source,
                                const config::AiConfig& config, std::string_view text, std::int64_t now = pool_now());

// The pool's share of slash commands and answers to pending questions: a pending argument
// question, a plan approval phrase, then a parsed slash command run in the session (the abort
// command first ends every wait of the source; "/agent" sets the entry's agent; "/new" pins the
// new conversation as the source's topic). Nothing when the text is for an ordinary turn or the
// session is taken.
std::optional<std::string> handle_pool_command(const std::shared_ptr<session::RemoteRuntime>& runtime,
                                               std::string_view source, const config::AiConfig& config,
                                               std::string_view text, std::int64_t now = pool_now());

// The read-only remote commands answered without a session (the help and start commands give the
// command list), else nothing. Any thread.
std::optional<std::string> answer_remote_command(std::string_view text);

// Moves a web or gateway entry to the key "web:{agent}:{conversation}" when its conversation
// changed, with INFO "Web 会话 rekey: {} → {}"; an entry under the new key is dropped.
void rekey_web_pool_session(session::RemoteRuntime& runtime, std::string_view source, std::string_view agent,
                            std::string_view conversation);

// The changed-conversation set and the turn initiator table.
void mark_conversation_changed(session::RemoteRuntime& runtime, std::string_view conversation_id);
void clear_turn_initiator(session::RemoteRuntime& runtime, std::string_view source);

// At server exit: saves the conversation of every session resting in the pool and lets the pool
// go, so that nothing pooled outlives the wait for the session drivers. Entries a turn holds keep
// their session with the turn.
void release_pool_sessions(session::RemoteRuntime& runtime);

}  // namespace zelt::remote
