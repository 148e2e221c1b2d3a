#include "base/bounded_channel.hpp"

#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace zelt::base {
namespace {

using namespace std::chrono_literals;

TEST(BoundedChannel, ASendWaitsForRoomAndCloseReleasesAWaitingSender) {
  BoundedChannel<int> channel(2);
  EXPECT_TRUE(channel.send(1));
  EXPECT_TRUE(channel.send(2));
  std::promise<void> started;
  auto third = std::async(std::launch::async, [&] {
    started.set_value();
    return channel.send(3);
  });
  started.get_future().wait();
  // The third send can only finish once a value was taken.
  EXPECT_EQ(third.wait_for(50ms), std::future_status::timeout);
  EXPECT_EQ(channel.receive(), 1);
  EXPECT_TRUE(third.get());
  EXPECT_EQ(channel.size(), 2u);

  auto blocked = std::async(std::launch::async, [&] { return channel.send(4); });
  channel.close();
  EXPECT_FALSE(blocked.get());
  EXPECT_EQ(channel.try_receive(), 2);
  EXPECT_EQ(channel.receive_for(10ms), 3);
  EXPECT_EQ(channel.receive(), std::unexpected(ReceiveError::Closed));
  EXPECT_FALSE(channel.send(5));
}

}  // namespace
}  // namespace zelt::base
