#include "ai/provider/provider_settings.hpp"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "ai/config/ai_config.hpp"

namespace zelt::provider {
namespace {

TEST(ProviderSettingsTest, TheViewCarriesWhatARequestReads) {
  config::AiConfig config = config::default_ai_config();
  config.temperature = 0.25f;
  config.max_tokens = 1234;
  config.reasoning_effort = ReasoningEffort::High;
  config.model = "top-model";
  config.active_api_id = "b";
  config.api_profiles.resize(2);
  config.api_profiles[0].id = "a";
  config.api_profiles[1].id = "b";
  config.secret_guard.enabled = false;
  config.secret_guard.min_mask_len = 9;
  config.max_tier = config::ToolTier::Extended;
  config.prompt_language = config::PromptLanguage::En;
  config.task.provider_max_concurrent = 3;
  config.task.local_provider_max_concurrent = std::numeric_limits<std::size_t>::max();
  config.task.scheduled_interactive_reserved_slots = 2;

  const ProviderSettings s = provider_settings_for(config);
  EXPECT_EQ(s.temperature, 0.25f);
  EXPECT_EQ(s.max_tokens, 1234u);
  EXPECT_EQ(s.reasoning_effort, ReasoningEffort::High);
  EXPECT_EQ(s.model, "top-model");
  EXPECT_EQ(s.active_api_id, "b");
  ASSERT_EQ(s.api_profiles.size(), 2u);
  EXPECT_EQ(s.api_profiles[1].id, "b");
  EXPECT_EQ(s.secret_guard, config.secret_guard);
  EXPECT_EQ(s.max_tier, config::ToolTier::Extended);
  EXPECT_EQ(s.prompt_language, config::PromptLanguage::En);
  EXPECT_EQ(s.provider_max_concurrent, 3u);
  // A count beyond the 32-bit range saturates instead of wrapping to a small limit.
  EXPECT_EQ(s.local_provider_max_concurrent, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(s.scheduled_interactive_reserved_slots, 2u);
}

}  // namespace
}  // namespace zelt::provider
