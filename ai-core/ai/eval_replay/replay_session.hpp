// The session a replay drives (replay_runner.cpp runs the case's steps on it): its making, the
// plan's approval, the restart from its saved conversation, and one turn (run_replay_turn,
// replay_runner.hpp). The session and turn code is large to compile, so it has a file of its own.
#pragma once

#include <string>

#include "ai/config/ai_config.hpp"
#include "ai/eval_replay/replay_runner.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::eval_replay {

// A session of the replay configuration `config` for the agent `agent_id`.
session::Session make_replay_session(const config::AiConfig& config, std::string agent_id);

// Approves the plan through the session's services and sets the mock server's approval flag
// when the run has one.
void approve_replay_plan(session::Session& session, const ReplayServerHandles& server);

// Saves the conversation (named "eval-restart" when it had no name), waits up to 2 s for its
// snapshot to hold a tool call, and replaces `session` with a fresh one that continues it (the
// delegation consent is not given again).
void restart_replay_session(session::Session& session, const config::AiConfig& config);

}  // namespace zelt::eval_replay
