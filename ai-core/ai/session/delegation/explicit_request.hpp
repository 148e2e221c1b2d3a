// Whether a user's message plainly asks the agent to hand its work to a sub-agent: a request
// phrase ("交给子agent", "delegate this to", …) or an addressing verb followed by a known agent's
// name and an action word ("让 reviewer 检查…"). Conservative: a question is never a request,
// and clauses that forbid delegating, ask for an explanation or hand the work to "me" or "you"
// (without naming a team) are passed over. Pure; any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zelt::delegation {

// True when `message` asks for delegation; `known_agents` are the ids and names of the agent
// profiles (the caller lower-cases, sorts and de-duplicates them).
bool is_explicit_delegation_request(std::string_view message, std::span<const std::string> known_agents);

}  // namespace zelt::delegation
