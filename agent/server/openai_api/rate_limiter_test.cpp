#include "agent/server/openai_api/rate_limiter.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace zelt::openai_api {
namespace {

TEST(GatewayRateKey, UserThenBearerThenAnonBehindThePeerAddress) {
  provider::ChatCompletionsRequest request;
  server::Request http;
  http.peer_address = "127.0.0.1";
  const struct {
    const char* name;
    std::optional<std::string> user;
    server::HeaderList headers;
    const char* key;
  } rows[] = {
      {"user as sent", std::string(" Al "), {{"Authorization", "Bearer t"}}, "127.0.0.1:user: Al "},
      {"user of spaces counts as none", std::string("  "), {{"Authorization", "Bearer t"}}, "127.0.0.1:token:t"},
      {"neither", std::nullopt, {}, "127.0.0.1:anon"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    request.user = row.user;
    http.headers = row.headers;
    EXPECT_EQ(gateway_full_rate_key(http, request), row.key);
  }
}

TEST(GatewayRateLimiter, FixedWindowPerKeyRefusalsDoNotCountAndZeroMeansNoLimit) {
  GatewayRateLimiter limiter;
  std::int64_t now = 1000;
  limiter.set_clock([&now] { return now; });
  EXPECT_FALSE(limiter.check("k", 2));
  now += 30;
  EXPECT_FALSE(limiter.check("k", 2));
  const auto refused = limiter.check("k", 2);
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, provider::gateway_error("Rate limit exceeded", "rate_limit_error", "rate_limit_exceeded"));
  EXPECT_FALSE(limiter.check("other", 2));
  now += 30;  // 60 seconds after the window began: a new one
  EXPECT_FALSE(limiter.check("k", 2));
  EXPECT_FALSE(limiter.check("k", 2));
  EXPECT_TRUE(limiter.check("k", 2));
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(limiter.check("k", 0));
  // A blank key is "anon".
  EXPECT_FALSE(limiter.check(" ", 1));
  EXPECT_TRUE(limiter.check("anon", 1));
  now -= 100;  // a clock that went back never opens a new window early
  EXPECT_TRUE(limiter.check("anon", 1));
}

// A caller that changes its `user` on every request cannot grow the table without end: once it
// holds the bound, windows that have ended are dropped.
TEST(GatewayRateLimiter, EndedWindowsAreDroppedPastTheBound) {
  GatewayRateLimiter limiter;
  std::int64_t now = 1000;
  limiter.set_clock([&now] { return now; });
  for (std::size_t i = 0; i < kRateTableBound; ++i) limiter.check(fmt::format("u{}", i), 5);
  EXPECT_EQ(limiter.size(), kRateTableBound);
  limiter.check("late", 5);
  EXPECT_EQ(limiter.size(), kRateTableBound + 1);  // every window still runs
  now += 60;
  limiter.check("next", 5);
  EXPECT_EQ(limiter.size(), 1u);
}

}  // namespace
}  // namespace zelt::openai_api
