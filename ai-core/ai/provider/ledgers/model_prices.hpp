// What a model call costs: the built-in price table for well-known model names, the rule that
// picks a call's prices from the configuration, and the cost of one call's token usage in US
// dollars. Pure; any thread.
#pragma once

#include <string_view>

#include "ai/config/api_profile.hpp"
#include "ai/config/model_pricing.hpp"
#include "ai/provider/call_model.hpp"

namespace zelt::provider {

using config::ModelPricing;

// The built-in prices of a model: the lower-cased name is tested for the table's patterns in order
// ("gpt-4o-mini", "gpt-4o", "gpt-4", "gpt-3.5", "deepseek-v4-pro", "deepseek", "claude-3-5-sonnet"
// or "claude-sonnet") and the first one it contains wins; any other name gets (0.15, 0.6, 1.0).
ModelPricing model_price_defaults(std::string_view model);

// The prices of a call on `profile` (nullable: the call's profile was not found): the built-in
// prices of the profile's model when automatic pricing is on and that model is not empty,
// otherwise the configured prices.
ModelPricing pricing_for_call(bool use_auto_pricing, const ModelPricing& configured,
                              const config::ApiProfile* profile);

// The estimated cost of one call in US dollars: prompt tokens served from the provider's cache
// (at most all prompt tokens) at the input price times `cache_read_multiplier`, the other prompt
// tokens at the input price, completion tokens at the output price. `total_tokens` and the cache
// miss count play no part. Nothing else happens; see `estimate_cost_usd` (usage_ledger.hpp) for
// the form that also counts a background call.
double call_cost_usd(const TokenUsage& usage, const ModelPricing& pricing);

}  // namespace zelt::provider
