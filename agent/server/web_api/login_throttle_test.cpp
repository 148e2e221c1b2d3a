#include "agent/server/web_api/login_throttle.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zelt::web_api {
namespace {

using std::chrono::seconds;
using Clock = LoginThrottle::Clock;

// Failures of one peer, each as soon as it may try again: the first five are heard at once, then
// the waits grow (1, 2, 4, … s, at most 30 s) and from the twentieth on the peer waits a minute
// before each try. Another peer is heard at once throughout.
TEST(LoginThrottle, FailuresOfOnePeerMakeItWaitLongerAndLongerButNoOtherPeer) {
  LoginThrottle throttle;
  Clock::time_point now{};
  const struct {
    std::size_t failures;  // after this many
    int wait_secs;         // the wait the peer is told (0: heard at once)
  } cases[] = {{1, 0}, {5, 0}, {6, 1}, {7, 2}, {8, 4}, {10, 16}, {11, 30}, {19, 30}, {20, 60}, {25, 60}};
  std::size_t done = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failures);
    while (done < c.failures) {
      if (const auto wait = throttle.retry_after("10.0.0.1", now)) now += *wait;
      EXPECT_EQ(throttle.record_failure("10.0.0.1", now), ++done);
    }
    EXPECT_EQ(throttle.retry_after("10.0.0.1", now).value_or(seconds(0)), seconds(c.wait_secs));
    EXPECT_FALSE(throttle.retry_after("10.0.0.2", now));
  }
}

TEST(LoginThrottle, ARightAnswerOrAQuietQuarterOfAnHourForgetsThePeersFailures) {
  LoginThrottle throttle;
  Clock::time_point now{};
  for (int i = 0; i < 6; ++i) throttle.record_failure("p", now);
  ASSERT_TRUE(throttle.retry_after("p", now));
  throttle.record_success("p");
  EXPECT_FALSE(throttle.retry_after("p", now));
  EXPECT_EQ(throttle.record_failure("p", now), 1u);

  for (int i = 0; i < 4; ++i) throttle.record_failure("q", now);
  EXPECT_EQ(throttle.record_failure("q", now + LoginThrottle::kForgetAfter - seconds(1)), 5u);
  EXPECT_EQ(throttle.record_failure("q", now + 2 * LoginThrottle::kForgetAfter), 1u);

  // The lockout lasts its minute; the next failure starts another.
  for (int i = 0; i < 20; ++i) throttle.record_failure("r", now);
  EXPECT_EQ(throttle.retry_after("r", now), LoginThrottle::kLockout);
  EXPECT_EQ(throttle.retry_after("r", now + seconds(59) + std::chrono::milliseconds(500)), seconds(1));
  EXPECT_FALSE(throttle.retry_after("r", now + LoginThrottle::kLockout));
  throttle.record_failure("r", now + LoginThrottle::kLockout);
  EXPECT_EQ(throttle.retry_after("r", now + LoginThrottle::kLockout), LoginThrottle::kLockout);
}

// A guesser that changes its address on every try cannot grow the table without end: once it is
// full, the peer that failed longest ago gives way, and the newest are still counted.
TEST(LoginThrottle, TheTableOfPeersIsBounded) {
  LoginThrottle throttle;
  Clock::time_point now{};
  throttle.record_failure("first", now);
  for (std::size_t i = 0; i < LoginThrottle::kPeerLimit; ++i) {
    now += std::chrono::milliseconds(1);
    throttle.record_failure("guess-" + std::to_string(i), now);
  }
  EXPECT_EQ(throttle.record_failure("first", now), 1u);
  EXPECT_EQ(throttle.record_failure("guess-" + std::to_string(LoginThrottle::kPeerLimit - 1), now), 2u);
}

TEST(LoginThrottle, PeersAreKeyedByAddressAndIpv6ByItsNetwork) {
  const struct {
    const char* address;
    const char* key;
  } cases[] = {
      {"127.0.0.2", "127.0.0.2"},
      {"2001:db8:1:2:aaaa::1", "2001:0db8:0001:0002::/64"},
      {"2001:db8:1:2:bbbb::9", "2001:0db8:0001:0002::/64"},
      {"::ffff:192.0.2.7", "::ffff:192.0.2.7"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(login_peer_key(c.address), c.key);
  }
}

}  // namespace
}  // namespace zelt::web_api
