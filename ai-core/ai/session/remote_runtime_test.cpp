#include "ai/session/remote_runtime.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace zelt::session {
namespace {

config::AiConfig config_with_model(std::string model) {
  config::AiConfig config;
  config.model = std::move(model);
  return config;
}

TEST(RemoteRuntime, InstancesAreNumberedInOrder) {
  auto first = new_runtime_state();
  auto second = new_runtime_state();
  EXPECT_EQ(second->instance_number, first->instance_number + 1);
  EXPECT_EQ(runtime_api_token(*first), "");
  EXPECT_FALSE(remote_config_snapshot(*first));
}

TEST(RemoteRuntime, TheLastPublishedSnapshotWinsAndEarlierReadersKeepTheirs) {
  auto runtime = new_runtime_state();
  publish_config_snapshot(*runtime, config_with_model("one"));
  auto held = config_snapshot_ref(*runtime);
  std::jthread publisher([&] { publish_config_snapshot(*runtime, config_with_model("two")); });
  publisher.join();
  EXPECT_EQ(held->model, "one");
  EXPECT_EQ(remote_config_snapshot(*runtime)->model, "two");
}

TEST(RemoteRuntime, TheTokenIsReplacedWhole) {
  auto runtime = new_runtime_state();
  set_runtime_state_text(*runtime, "secret-token");
  EXPECT_EQ(runtime_api_token(*runtime), "secret-token");
  set_runtime_state_text(*runtime, "");
  EXPECT_EQ(runtime_api_token(*runtime), "");
}

TEST(RemoteRuntime, TheProcessSlotKeepsTheFirstRuntime) {
  auto process = remote_runtime();
  EXPECT_EQ(remote_runtime(), process);
  EXPECT_FALSE(install_remote_runtime(new_runtime_state()));
  EXPECT_EQ(remote_runtime(), process);
}

}  // namespace
}  // namespace zelt::session
