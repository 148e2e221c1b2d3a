#include "ai/session/session_usage.hpp"

#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "ai/provider/ledgers/usage_ledger.hpp"
#include "ai/session/session.hpp"

namespace zelt::session {
namespace {

constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

provider::TokenUsage usage(std::uint32_t prompt, std::uint32_t completion, std::uint32_t hits = 0) {
  provider::TokenUsage u;
  u.prompt_tokens = prompt;
  u.completion_tokens = completion;
  u.total_tokens = prompt + completion;
  u.prompt_cache_hit_tokens = hits;
  return u;
}

class SessionUsage : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove(provider::usage_json_path());
    (void)provider::take_background_usage();
  }
  provider::ModelPricing pricing{2.0, 8.0, 0.1};
};

TEST_F(SessionUsage, InMemoryLedgerCountsAndPricesWithHitsCappedAtThePrompt) {
  Session session;
  session.persist_usage = false;
  const struct {
    provider::TokenUsage usage;
    double cost;
  } cases[] = {
      {usage(1'000'000, 0, 250'000), 2.0 * (250'000 * 0.1 + 750'000) / 1e6},
      {usage(1'000, 1'000'000, 5'000), 2.0 * (1'000 * 0.1) / 1e6 + 8.0},
      {usage(0, 0), 0.0},
  };
  double total = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.usage.prompt_tokens);
    EXPECT_DOUBLE_EQ(add_usage_to_session_ledger(session, c.usage, pricing), c.cost);
    total += c.cost;
  }
  const auto& ledger = session.usage.ledger;
  EXPECT_EQ(ledger.session.prompt_tokens, 1'001'000u);
  EXPECT_EQ(ledger.monthly.completion_tokens, 1'000'000u);
  EXPECT_DOUBLE_EQ(ledger.estimated_cost_usd, total);
  add_memory_tokens_saved(session, 42);
  EXPECT_EQ(ledger.memory_tokens_saved, 42u);
  EXPECT_FALSE(std::filesystem::exists(provider::usage_json_path())) << "without persistence nothing is saved";
}

TEST_F(SessionUsage, APersistingSessionFoldsInBackgroundUsageSaturatingAndSaves) {
  Session session;
  session.persist_usage = true;
  session.usage = provider::open_usage_book();
  session.usage.ledger.session.prompt_tokens = kMax - 10;
  session.usage.unsaved.session.prompt_tokens = kMax - 10;
  provider::TokenUsage background = usage(500, 100);
  (void)provider::estimate_cost_usd(background, pricing);  // one background call in the tally
  const double cost = add_usage_to_session_ledger(session, usage(0, 0), pricing);
  EXPECT_DOUBLE_EQ(cost, 0.0);
  const auto& ledger = session.usage.ledger;
  EXPECT_EQ(ledger.session.prompt_tokens, kMax) << "saturates at the 32-bit maximum";
  EXPECT_EQ(ledger.daily.prompt_tokens, 500u);
  EXPECT_EQ(ledger.monthly.prompt_tokens, 0u) << "the fold leaves the month alone";
  EXPECT_EQ(ledger.background.calls, 1u);
  EXPECT_TRUE(std::filesystem::exists(provider::usage_json_path()));
  EXPECT_EQ(provider::take_background_usage().calls, 0u) << "the tally was taken";

  add_usage_to_session_ledger(session, usage(10, 0), pricing);
  EXPECT_EQ(session.usage.ledger.background.calls, 1u) << "no background calls since: only the request";
  add_memory_tokens_saved(session, 0);
  add_memory_tokens_saved(session, 7);
  EXPECT_EQ(provider::load_usage_ledger().memory_tokens_saved, 7u) << "saved";
}

}  // namespace
}  // namespace zelt::session
