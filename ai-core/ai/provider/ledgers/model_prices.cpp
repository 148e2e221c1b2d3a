#include "ai/provider/ledgers/model_prices.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "ai/provider/text_case.hpp"

namespace zelt::provider {
namespace {

struct PriceRow {
  std::initializer_list<std::string_view> patterns;
  ModelPricing pricing;
};

// Order matters: the more specific names stand before the families that contain them.
const PriceRow kPriceRows[] = {
    {{"gpt-4o-mini"}, {0.15, 0.6, 1.0}},
    {{"gpt-4o"}, {2.5, 10.0, 1.0}},
    {{"gpt-4"}, {30.0, 60.0, 1.0}},
    {{"gpt-3.5"}, {0.5, 1.5, 1.0}},
    {{"deepseek-v4-pro"}, {0.435, 0.87, 1.0 / 120.0}},
    {{"deepseek"}, {0.14, 0.28, 0.02}},
    {{"claude-3-5-sonnet", "claude-sonnet"}, {3.0, 15.0, 0.1}},
};

constexpr ModelPricing kFallbackPricing{0.15, 0.6, 1.0};

}  // namespace

ModelPricing model_price_defaults(std::string_view model) {
  const std::string name = unicode_lower(model);
  for (const PriceRow& row : kPriceRows)
    for (std::string_view pattern : row.patterns)
      if (name.find(pattern) != std::string::npos) return row.pricing;
  return kFallbackPricing;
}

ModelPricing pricing_for_call(bool use_auto_pricing, const ModelPricing& configured,
                              const config::ApiProfile* profile) {
  if (use_auto_pricing && profile != nullptr && !profile->model.empty())
    return model_price_defaults(profile->model);
  return configured;
}

double call_cost_usd(const TokenUsage& usage, const ModelPricing& pricing) {
  const double prompt = usage.prompt_tokens;
  const double cached = std::min(usage.prompt_cache_hit_tokens, usage.prompt_tokens);
  const double input = (cached * pricing.cache_read_multiplier + (prompt - cached)) / 1'000'000.0 *
                       pricing.input_per_1m;
  const double output = usage.completion_tokens / 1'000'000.0 * pricing.output_per_1m;
  return input + output;
}

}  // namespace zelt::provider
