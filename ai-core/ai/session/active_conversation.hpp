// Publishing a session's current pair (agent, topic): to the process's remote runtime, from
// whose slots the remote session pool continues the same topic, and to `active_session.json` in
// the data directory's `ai` folder, which other processes read. Also the key under which the
// session's messages wait in the durable inbox.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zelt::session {

struct RemoteRuntime;
struct Session;

std::filesystem::path active_session_path();

// Writes {"agent_id": trimmed agent, "conversation_id": topic} pretty with two spaces,
// atomically; nothing when `suppress` is set or the trimmed agent is empty. A failed write is
// logged as WARN "写入 active_session.json 失败: {}" (ai.remote) and otherwise ignored. Any thread.
void write_active_session(bool suppress, std::string_view agent_id, std::string_view conversation_id);

// Stores the pair in the runtime's first slot, then (set_active_conversation) in its second; each
// slot under its own lock, never both at once. Any thread.
void publish_active_conversation(RemoteRuntime& runtime, std::string_view agent_id, std::string_view conversation_id);
// Stores the pair in the runtime's second slot. Any thread.
void set_active_conversation(RemoteRuntime& runtime, std::string_view agent_id, std::string_view conversation_id);

// Both of the above for the session's current pair: the file unless the session's remote binding
// turns it off, and the slots of the binding's runtime (else the session's, else the process's).
void publish_session_conversation(Session& session);

// "agent:{agent_id}" while the process has a durable inbox; else the conversation id when it is
// not blank, else the agent id.
std::string session_agent_label(Session& session);

}  // namespace zelt::session
