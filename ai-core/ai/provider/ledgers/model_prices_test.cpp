#include "ai/provider/ledgers/model_prices.hpp"

#include <gtest/gtest.h>

namespace zelt::provider {
namespace {

const ModelPricing kMini{0.15, 0.6, 1.0};
const ModelPricing kDeepseek{0.14, 0.28, 0.02};
const ModelPricing kClaude{3.0, 15.0, 0.1};

TEST(ModelPriceDefaultsTest, TheFirstContainedPatternWinsWhateverTheCase) {
  const struct {
    const char* model;
    ModelPricing pricing;
  } cases[] = {
      {"GPT-4o-Mini-2024", kMini},
      {"gpt-4o-2024-08-06", {2.5, 10.0, 1.0}},
      {"gpt-4-turbo", {30.0, 60.0, 1.0}},
      {"gpt-3.5-turbo", {0.5, 1.5, 1.0}},
      {"DeepSeek-V4-Pro", {0.435, 0.87, 1.0 / 120.0}},
      {"deepseek-chat", kDeepseek},
      {"claude-3-5-sonnet-latest", kClaude},
      {"anthropic/claude-sonnet-4", kClaude},
      {"claude-opus-4", kMini},
      {"llama3", kMini},
      {"", kMini},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    EXPECT_EQ(model_price_defaults(c.model), c.pricing);
  }
}

TEST(ModelPriceDefaultsTest, AutomaticPricingNeedsAProfileWithAModel) {
  const ModelPricing configured{1.0, 2.0, 0.5};
  config::ApiProfile profile;
  profile.model = "deepseek-chat";
  config::ApiProfile no_model;
  EXPECT_EQ(pricing_for_call(true, configured, &profile), kDeepseek);
  EXPECT_EQ(pricing_for_call(false, configured, &profile), configured);
  EXPECT_EQ(pricing_for_call(true, configured, &no_model), configured);
  EXPECT_EQ(pricing_for_call(true, configured, nullptr), configured);
}

TokenUsage usage(std::uint32_t prompt, std::uint32_t hits, std::uint32_t completion) {
  TokenUsage u;
  u.prompt_tokens = prompt;
  u.prompt_cache_hit_tokens = hits;
  u.completion_tokens = completion;
  u.total_tokens = 12345;  // plays no part
  u.prompt_cache_miss_tokens = 999;
  return u;
}

TEST(CallCostTest, CachedPromptTokensCostTheMultipliedInputPrice) {
  const ModelPricing pricing{1.0, 2.0, 0.1};
  const struct {
    const char* name;
    TokenUsage usage;
    double cost;
  } cases[] = {
      {"a million prompt tokens, 400,000 of them cached", usage(1'000'000, 400'000, 0), 0.64},
      {"a million completion tokens", usage(0, 0, 1'000'000), 2.0},
      {"more hits than prompt tokens count as all cached", usage(1'000'000, 5'000'000, 0), 0.1},
      {"nothing", usage(0, 0, 0), 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(call_cost_usd(c.usage, pricing), c.cost, 1e-12);
  }
}

}  // namespace
}  // namespace zelt::provider
