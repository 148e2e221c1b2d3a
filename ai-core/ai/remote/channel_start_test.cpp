// The channel start registry: each label starts once per process, however many start passes or
// threads claim it. The registry is never emptied, so these tests use labels no other test claims
// except the one that claims the eleven channel labels.
#include "ai/remote/channel_start.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace zelt::remote {
namespace {

TEST(ChannelStart, ASecondStartPassFindsEveryChannelRunning) {
  const std::vector<std::string> expected = {"Telegram", "企业微信", "个人微信", "Discord", "Slack", "飞书",
                                             "钉钉",     "WhatsApp", "Matrix",   "IRC",     "HTTP API"};
  ASSERT_EQ(std::vector<std::string>(kRemoteChannelLabels.begin(), kRemoteChannelLabels.end()), expected);

  std::vector<std::string> started, running;
  for (std::string_view label : kRemoteChannelLabels) EXPECT_TRUE(claim_channel_start(label, started, running));
  EXPECT_EQ(started, expected);
  EXPECT_TRUE(running.empty());

  std::vector<std::string> started_again, running_again;
  for (std::string_view label : kRemoteChannelLabels)
    EXPECT_FALSE(claim_channel_start(label, started_again, running_again));
  EXPECT_TRUE(started_again.empty());
  EXPECT_EQ(running_again, expected);
}

TEST(ChannelStart, ConcurrentClaimsStartEachLabelExactlyOnce) {
  const std::vector<std::string> labels = {"chanstart-a", "chanstart-b", "chanstart-c", "chanstart-d"};
  constexpr int kThreads = 8;
  std::vector<std::vector<std::string>> started(kThreads), running(kThreads);
  std::atomic<int> ready = 0;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        ++ready;
        while (ready.load() < kThreads) std::this_thread::yield();
        for (const auto& label : labels) claim_channel_start(label, started[t], running[t]);
      });
    }
  }
  for (const auto& label : labels) {
    SCOPED_TRACE(label);
    int wins = 0, skips = 0;
    for (int t = 0; t < kThreads; ++t) {
      wins += static_cast<int>(std::ranges::count(started[t], label));
      skips += static_cast<int>(std::ranges::count(running[t], label));
    }
    EXPECT_EQ(wins, 1);
    EXPECT_EQ(skips, kThreads - 1);
  }
}

}  // namespace
}  // namespace zelt::remote
