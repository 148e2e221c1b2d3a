#include "base/channel.hpp"

#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zelt::base {
namespace {
using namespace std::chrono_literals;

TEST(ChannelTest, DeliversInOrderAndDrainsBeforeReportingClosed) {
  Channel<std::unique_ptr<std::string>> ch;  // move-only values
  EXPECT_EQ(ch.try_receive().error(), ReceiveError::Empty);
  ASSERT_TRUE(ch.send(std::make_unique<std::string>("a")));
  ASSERT_TRUE(ch.send(std::make_unique<std::string>("b")));
  ch.close();
  ch.close();
  EXPECT_FALSE(ch.send(std::make_unique<std::string>("late")));
  EXPECT_EQ(ch.size(), 2u);

  EXPECT_EQ(*ch.receive().value(), "a");
  EXPECT_EQ(*ch.try_receive().value(), "b");
  EXPECT_EQ(ch.receive().error(), ReceiveError::Closed);
  EXPECT_EQ(ch.try_receive().error(), ReceiveError::Closed);
  EXPECT_EQ(ch.receive_for(1h).error(), ReceiveError::Closed);  // returns at once
}

TEST(ChannelTest, ReceiveWithTimeoutReportsTimeoutOnlyWhenNothingCame) {
  Channel<int> ch;
  EXPECT_EQ(ch.receive_for(0ms).error(), ReceiveError::Timeout);
  EXPECT_EQ(ch.receive_until(std::chrono::steady_clock::now() - 1s).error(), ReceiveError::Timeout);
  ch.send(7);
  EXPECT_EQ(ch.receive_for(0ms).value(), 7);
}

TEST(ChannelTest, CloseWakesEveryBlockedReceiver) {
  Channel<int> ch;
  std::vector<std::future<std::expected<int, ReceiveError>>> waiting;
  for (int i = 0; i < 3; ++i)
    waiting.push_back(std::async(std::launch::async, [&ch] { return ch.receive(); }));
  waiting.push_back(std::async(std::launch::async, [&ch] { return ch.receive_for(1h); }));
  ch.close();
  for (auto& f : waiting) EXPECT_EQ(f.get().error(), ReceiveError::Closed);
}

TEST(ChannelTest, ManyProducersAndConsumersLoseAndDuplicateNothing) {
  Channel<int> ch;
  constexpr int kProducers = 4, kEach = 2500;
  std::mutex mu;
  std::multiset<int> got;
  std::vector<std::jthread> consumers;
  for (int c = 0; c < 3; ++c)
    consumers.emplace_back([&] {
      while (auto v = ch.receive()) {
        std::lock_guard lock(mu);
        got.insert(*v);
      }
    });
  {
    std::vector<std::jthread> producers;
    for (int p = 0; p < kProducers; ++p)
      producers.emplace_back([&ch, p] {
        for (int i = 0; i < kEach; ++i) ch.send(p * kEach + i);
      });
  }
  ch.close();
  consumers.clear();  // joins after draining
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kProducers * kEach));
  EXPECT_EQ(std::set<int>(got.begin(), got.end()).size(), got.size());
}

}  // namespace
}  // namespace zelt::base
