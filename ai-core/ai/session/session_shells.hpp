// The background shells a session started: its calls give them the session's id
// (session_tool_context), so that a checkpoint restore and the session's end stop only that
// session's shells, never another session's. Any thread; the shells live in the shell library's
// registry.
#pragma once

#include <chrono>
#include <cstddef>

namespace zelt::session {

struct Session;

// Asks the running background shells of `session` to stop; the number asked. 0 for a session
// without an id.
std::size_t cancel_session_shells(const Session& session);

// The session's end: asks its running background shells to stop and waits up to `limit` for them
// to be stopped (their process trees killed), so that none outlives the process that ends with
// the session.
void end_session_shells(const Session& session, std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace zelt::session
