#include "ai/permissions/channel_origin.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace zelt::permissions {
namespace {

TEST(ChannelOrigin, SetAndPutBackAroundAMessage) {
  EXPECT_EQ(current_channel_origin(), std::nullopt);
  const auto before = exchange_channel_origin("remote:chat-1");
  EXPECT_EQ(before, std::nullopt);
  EXPECT_EQ(current_channel_origin(), "remote:chat-1");

  // A nested message on another thread sees and restores the cell the same way.
  std::thread([] {
    const auto outer = exchange_channel_origin("remote:chat-42");
    EXPECT_EQ(outer, "remote:chat-1");
    EXPECT_EQ(current_channel_origin(), "remote:chat-42");
    exchange_channel_origin(outer);
  }).join();
  EXPECT_EQ(current_channel_origin(), "remote:chat-1");

  EXPECT_EQ(exchange_channel_origin(before), "remote:chat-1");
  EXPECT_EQ(current_channel_origin(), std::nullopt);
}

}  // namespace
}  // namespace zelt::permissions
