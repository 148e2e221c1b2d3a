// Which agent a pooled chat talks to: the agent named by its chat session key ("web:<agent>:…",
// "openai:<agent>:…"), else the agent the user works with now (the runtime's remembered pair while
// the remote channels run here, then `active_session.json`) when mirroring the desktop session,
// else the configured default of the remote channels. Reads only; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ai/config/ai_config.hpp"
#include "ai/session/remote_runtime.hpp"

namespace zelt::remote {

// (agent id, rest) of a "web:" or "openai:" key, both trimmed and not empty; the rest may hold
// colons. Nothing for any other key.
std::optional<std::pair<std::string, std::string>> parse_session_key_agent(std::string_view key);

// The agent of a pooled session of `key`; never empty.
std::string resolve_agent_for_session_key(std::string_view key, const config::AiConfig& config);

// `remote_channel_default_agent` (trimmed), else `telegram_default_agent`, else "assistant", when
// it names an agent; otherwise "assistant" with the WARN "remote_channel_default_agent「{}」不存在，
// 回退到 assistant" (ai.remote).
std::string remote_default_agent(const config::AiConfig& config);

// Copies of the runtime's remembered (agent id, conversation id), or nothing.
std::optional<session::ConversationPair> current_active_agent_conversation(const session::RemoteRuntime& runtime);
// The same of the process's runtime.
std::optional<session::ConversationPair> current_active_agent_conversation();

// The pair of `active_session.json`: a trimmed non-empty `agent_id` text and `conversation_id` as
// stored ("" when missing or not a text); nothing for a missing, unreadable or malformed file.
std::optional<session::ConversationPair> load_active_session();

// Whether this process started its remote channels (set by their starter).
bool channels_started();
void mark_channels_started(bool started);

}  // namespace zelt::remote
