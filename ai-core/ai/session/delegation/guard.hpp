// The job of one delegation round: the system prompt the sub-agent gets in this round (its
// identity, the Delegation Guard with where it stands in its budget, the rolling summary with the
// task repeated, the MCP toolset section), a copy of its conversation, its role tools, its model
// route and its shared stop flag. Built anew every round on the session's thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ai/config/prompt_language.hpp"
#include "ai/session/delegation/records.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::delegation {

// The numbers the guard shows.
struct GuardFigures {
  std::uint64_t round = 1;         // this round, counting from 1
  std::uint64_t round_budget = 0;  // the effective round budget
  std::uint64_t call_budget = 0;
  std::uint64_t calls_used = 0;    // the calls left are the difference, at least 0
};

// The Delegation Guard in `language`: begins with a line break, no line break at its end.
std::string delegation_guard_text(config::PromptLanguage language, const GuardFigures& figures);

// The guard's figures for `delegation` under the session's task settings.
GuardFigures guard_figures(const ActiveDelegation& delegation, const config::AgentTaskSettings& settings);

// The round job of `delegation` (key `map_key`). A stopped delegation gets no prompt, no messages
// and no route: the round skips it.
RoundItem prepare_delegation_round_job(session::Session& session, std::string_view map_key,
                                       const ActiveDelegation& delegation);

}  // namespace zelt::delegation
