// The two hooks through which the turn machinery feeds the session's usage ledger: after every
// model request with its token usage, and whenever the memory features kept text out of the
// context with the tokens saved. A session that saves its ledger (`persist_usage`) writes
// `usage.json` each time; one that does not changes its counters in memory only. Neither hook
// fails towards its caller: a failed save is a warning and the next save writes the counters.
// On the session's own thread.
#pragma once

#include <cstdint>

#include "ai/provider/call_model.hpp"
#include "ai/provider/ledgers/model_prices.hpp"

namespace zelt::session {

struct Session;

// Adds `tokens` to the ledger's `memory_tokens_saved` and saves a persisting ledger (a failure
// logged at WARN, "ai.session", "保存用量账本失败: {}"). Nothing for 0. Callers pass the characters
// kept out of the context divided by 3.
void add_memory_tokens_saved(Session& session, std::uint32_t tokens);

// The saving of a spilled tool result: `saved_chars` (the characters kept out of the context)
// divided by 3, rounded down and capped, through add_memory_tokens_saved. Nothing for 0.
void add_spill_tokens_saved(Session& session, std::uint64_t saved_chars);

// Accounts one model request and gives its estimated cost in US dollars. A persisting session
// first folds in the background usage gathered since its last request, then records and saves
// the request; one that does not persist adds the request to its session, day and month counters
// in memory and leaves the background usage where it is.
double add_usage_to_session_ledger(Session& session, const provider::TokenUsage& usage,
                                   const provider::ModelPricing& pricing);

}  // namespace zelt::session
