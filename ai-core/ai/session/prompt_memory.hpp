// The memory section of a request's system prompt: what the agent should remember this turn (the
// rolling summary, the recent work log, files read and spilled, preferences, lessons, knowledge,
// related project chunks and notes), built by memory::build_memory_context from the session and
// the step's configuration. Runs on the session's driver thread.
#pragma once

#include <string>
#include <string_view>

#include "ai/session/session.hpp"
#include "ai/session/turn_request.hpp"

namespace zelt::session {

// The memory context of this request for `agent_id` (the session's agent when empty); empty when
// memory is off or nothing is remembered. No task panel, project recall always asked for, no
// background feedback and no granted security policies: this build has none of them to give.
std::string system_prompt_memory(const Session& session, const TurnRequest& request, std::string_view agent_id);

}  // namespace zelt::session
