#include "ai/permissions/channel_origin.hpp"

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace zelt::permissions {
namespace {

TEST(ChannelOrigin, SetAndPutBackAroundAMessage) {
  EXPECT_EQ(current_channel_origin(), std::nullopt);
  const auto before = exchange_channel_origin("remote:chat-1");
  EXPECT_EQ(before, std::nullopt);
  EXPECT_EQ(current_channel_origin(), "remote:chat-1");

  // A message handled at the same time on another thread has an origin of its own.
  std::thread([] {
    EXPECT_EQ(current_channel_origin(), std::nullopt);
    const auto outer = exchange_channel_origin("remote:chat-42");
    EXPECT_EQ(outer, std::nullopt);
    EXPECT_EQ(current_channel_origin(), "remote:chat-42");
    exchange_channel_origin(outer);
  }).join();
  EXPECT_EQ(current_channel_origin(), "remote:chat-1");

  EXPECT_EQ(exchange_channel_origin(before), "remote:chat-1");
  EXPECT_EQ(current_channel_origin(), std::nullopt);
}

TEST(ChannelOrigin, NestedGuardsRestoreTheOuterOriginOnEveryWayOut) {
  EXPECT_FALSE(inbound_message_in_progress());
  {
    const TurnOriginGuard a("telegram:1");
    EXPECT_EQ(current_channel_origin(), "telegram:1");
    EXPECT_TRUE(inbound_message_in_progress());
    {
      const TurnOriginGuard b("telegram:2");
      EXPECT_EQ(current_channel_origin(), "telegram:2");
      std::thread([] {
        EXPECT_EQ(current_channel_origin(), std::nullopt);
        EXPECT_FALSE(inbound_message_in_progress());
      }).join();
    }
    EXPECT_EQ(current_channel_origin(), "telegram:1");
    EXPECT_TRUE(inbound_message_in_progress());
    try {
      const TurnOriginGuard thrown("telegram:3");
      throw std::runtime_error("handler failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(current_channel_origin(), "telegram:1");
  }
  EXPECT_EQ(current_channel_origin(), std::nullopt);
  EXPECT_FALSE(inbound_message_in_progress());
}

}  // namespace
}  // namespace zelt::permissions
