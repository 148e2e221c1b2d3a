// The `self_evolution` tool: how the agent reads the self-evolution store (status, candidates,
// journal, pruning suggestions, code proposals) and, once the user allowed and confirmed the call,
// proposes and decides candidates and takes code proposals through their steps. The read entry
// takes no lock and needs no authorisation; the write entry checks `self_config_authorized` and
// `self_evolution.enabled` before it reads any argument. Each operation that changes candidates
// holds the self-evolution lock itself; the code-proposal actions take none. An operation's error
// text comes back unchanged as the call's error. Any thread.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"

namespace zelt::evolution {

// status, list, journal, prune_suggestions, proposals, proposal_show.
Result<std::string> run_self_evolution_read_action(const nlohmann::json& args);

// propose, propose_code, promote, reject, rollback, review_proposal, proposal_worktree,
// proposal_worktree_remove, record_ci, record_merge, l2.
Result<std::string> run_self_evolution_write_action(const nlohmann::json& args);

// Registers the read entry as the tool's body on the dispatcher's road and the write entry on the
// approved road (where a confirmed read action still reads). Call at start-up.
void register_self_evolution_tool_bodies();

}  // namespace zelt::evolution
