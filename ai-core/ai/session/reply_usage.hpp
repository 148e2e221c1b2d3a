// What a completed model reply costs and counts: the provider's prompt-cache report, the
// session's running totals and the reply's estimated cost, the API profile's lifetime budget and
// plan window, the plan ledger, the quota notices the user sees before the next request, and, when
// switched on, one sample line for calibrating the token estimate. Runs on the session's thread;
// changes only the session's own copy of the configuration and never saves it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/chat/chat_message.hpp"
#include "ai/provider/call_model.hpp"
#include "ai/provider/ledgers/model_prices.hpp"

namespace zelt::session {

struct Session;

// The prices of the session's own active model (its profile's when automatic pricing is on, else
// the configured ones).
provider::ModelPricing session_model_pricing(const Session& session);

// Accounts one completed reply served by the profile `profile_id` (which may match no profile).
// `now_unix` is the current time in Unix seconds. Never fails.
void record_reply_usage(Session& session, const provider::TokenUsage& usage, std::string_view profile_id,
                        std::uint64_t now_unix);
void record_reply_usage(Session& session, const provider::TokenUsage& usage, std::string_view profile_id);

// Appends one calibration sample to "ai/token_calibration.jsonl" (moved aside to
// "token_calibration.jsonl.old" first when larger than 4 MiB); nothing when `prompt_tokens` is 0.
// Every failure is ignored.
void append_token_calibration(std::string_view system_prompt, std::span<const chat::ChatMessage> history,
                              const nlohmann::json& tool_definitions, const provider::TokenUsage& usage,
                              std::string_view model, std::uint64_t now_unix);

// The notice of a profile plan that is used up or has at most 20 % left, or none.
std::optional<std::string> plan_quota_notice(const config::ApiProfile& profile, std::uint64_t now_unix);

}  // namespace zelt::session
