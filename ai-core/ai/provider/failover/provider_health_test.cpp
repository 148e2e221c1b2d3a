#include "ai/provider/failover/provider_health.hpp"

#include <gtest/gtest.h>

#include "ai/provider/provider_log.hpp"

namespace zelt::provider {
namespace {

const ApiError kNetwork = ApiError::network("down");
ApiError rate_limit(std::uint64_t secs) { return ApiError::rate_limited("slow", secs); }

class ProviderHealthTest : public ::testing::Test {
 protected:
  // Records a failure at `now` and gives the cooldown it left (seconds from now).
  std::uint64_t fail(const ApiError& e, std::uint64_t at) {
    table.record_failure("p", e, at);
    return table.cooldown_remaining("p", at).seconds_left;
  }

  ProviderHealthTable table;
  ScopedLogCapture log;
};

TEST_F(ProviderHealthTest, NetworkFailuresBackOffFromTheSecondInARow) {
  // Each failure comes while the previous cooldown still runs, so the count keeps growing.
  std::uint64_t now = 1000;
  EXPECT_EQ(fail(kNetwork, now), 0u);
  EXPECT_TRUE(log.messages(kLogHealth).empty());
  const std::uint64_t expected[] = {60, 120, 240, 480, 600, 600};
  for (const auto secs : expected) {
    SCOPED_TRACE(secs);
    now += 1;
    EXPECT_EQ(fail(kNetwork, now), secs);
  }
  const auto lines = log.messages(kLogHealth);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "trip profile=p failures=2 cooldown=60s");
  EXPECT_EQ(lines[5], "trip profile=p failures=7 cooldown=600s");
  EXPECT_EQ(table.entry("p")->failures, 7u);
}

TEST_F(ProviderHealthTest, RateLimitsTripAtOnceWithTheClampedWait) {
  const struct {
    std::uint64_t wait;
    std::uint64_t cooldown;
  } cases[] = {{5, 30}, {30, 30}, {31, 31}, {900, 900}, {3600, 900}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wait);
    table.record_success("p");
    EXPECT_EQ(fail(rate_limit(c.wait), 5000), c.cooldown);
  }
}

TEST_F(ProviderHealthTest, ARunningCooldownIsNeverShortened) {
  EXPECT_EQ(fail(rate_limit(900), 100), 900u);
  EXPECT_EQ(fail(rate_limit(30), 200), 800u);  // ends at 1000 as before
  EXPECT_EQ(log.messages(kLogHealth).back(), "trip profile=p failures=2 cooldown=30s");
}

TEST_F(ProviderHealthTest, OnlyNetworkAndRateLimitErrorsCount) {
  for (const ApiError& e : {ApiError::auth("x"), ApiError::insufficient_balance("x"),
                            ApiError::context_overflow("x"), ApiError::cancelled()}) {
    table.record_failure("p", e, 10);
  }
  EXPECT_FALSE(table.entry("p"));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(ProviderHealthTest, SuccessAndExpiryRestartTheCount) {
  fail(kNetwork, 10);
  table.record_success("p");
  EXPECT_FALSE(table.entry("p"));
  EXPECT_EQ(fail(kNetwork, 11), 0u);  // a first failure again

  EXPECT_EQ(fail(kNetwork, 12), 60u);  // cools until 72
  EXPECT_EQ(table.cooldown_remaining("p", 72), (Cooldown{false, 0}));  // the end itself is free
  EXPECT_EQ(fail(kNetwork, 72), 0u);
  EXPECT_EQ(table.entry("p"), (ProviderHealth{0, 1}));
  EXPECT_EQ(table.cooldown_remaining("unknown", 72), (Cooldown{false, 0}));

  // A rate limit after an expired cooldown trips with the count restarted.
  EXPECT_EQ(fail(kNetwork, 73), 60u);
  EXPECT_EQ(fail(rate_limit(40), 200), 40u);
  EXPECT_EQ(table.entry("p")->failures, 1u);
}

TEST_F(ProviderHealthTest, FilterKeepsTheHealthyOrAllWhenEveryoneCools) {
  struct Profile {
    std::string id;
  };
  const std::vector<Profile> candidates = {{"a"}, {"p"}, {"b"}};
  fail(kNetwork, 10);
  fail(kNetwork, 11);  // p cools until 71
  const auto kept = table.filter_cooling(candidates, 20);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].id, "a");
  EXPECT_EQ(kept[1].id, "b");

  const std::vector<const Profile*> only_p = {&candidates[1]};
  log.clear();
  for (int i = 0; i < 2; ++i) EXPECT_EQ(table.filter_cooling(only_p, 20), only_p);
  EXPECT_EQ(log.messages(kLogHealth),
            std::vector<std::string>(2, "all candidate profiles are cooling down; trying original order"));
  EXPECT_TRUE(table.filter_cooling(std::vector<Profile>{}, 20).empty());
}

}  // namespace
}  // namespace zelt::provider
