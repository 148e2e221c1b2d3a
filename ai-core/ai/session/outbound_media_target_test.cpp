#include "ai/session/outbound_media_target.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace zelt::session {
namespace {

TEST(OutboundMediaTarget, ClearsOnlyItsOwnSourceAndGeneration) {
  auto runtime = new_runtime_state();
  auto other = new_runtime_state();
  ASSERT_NE(runtime->generation, other->generation);

  set_outbound_media_target("telegram:1", *runtime);
  clear_outbound_media_target_if("telegram:2", *runtime);
  EXPECT_EQ(outbound_media_target_of(*runtime), "telegram:1");
  EXPECT_TRUE(remote_channel_active(*runtime));
  EXPECT_FALSE(outbound_media_target_of(*other));
  EXPECT_FALSE(remote_channel_active(*other));
  clear_outbound_media_target_if("telegram:1", *other);
  EXPECT_EQ(outbound_media_target_of(*runtime), "telegram:1");

  std::optional<std::string> seen_elsewhere = "unset";
  std::thread([&] { seen_elsewhere = outbound_media_target_of(*runtime); }).join();
  EXPECT_FALSE(seen_elsewhere);

  clear_outbound_media_target_if("telegram:1", *runtime);
  EXPECT_FALSE(outbound_media_target_of(*runtime));

  set_outbound_media_target("slack:c", *other);
  EXPECT_FALSE(outbound_media_target_of(*runtime));
  clear_outbound_media_target_if("slack:c", *runtime);
  EXPECT_EQ(outbound_media_target_of(*other), "slack:c");
  set_outbound_media_target(std::nullopt, *runtime);
  EXPECT_FALSE(outbound_media_target_of(*other));
}

}  // namespace
}  // namespace zelt::session
