// Full-document updates of the configuration interface: masked secrets inside list elements come
// back by the element's identity, and an update that cannot be merged is refused.
#include "ai/config/config_update.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/config/config_file.hpp"

namespace zelt::config {
namespace {

using nlohmann::json;

AiConfig with_list_secrets() {
  AiConfig config;
  ApiProfile profile = new_api_profile("p1", "P1");
  profile.api_key = "profile-key";
  config.api_profiles = {profile};
  config.api_providers = {ApiProvider{"prov", "Prov", "http://127.0.0.1:1/v1", "provider-key"}};
  McpServerConfig server;
  server.name = "remote";
  server.url = "http://127.0.0.1:2/mcp";
  server.bearer_token = "mcp-token";
  config.task.mcp.servers = {server};
  return config;
}

TEST(ConfigUpdate, MaskedListSecretsComeBackByIdentity) {
  AiConfig config = with_list_secrets();
  json update = ai_config_to_json(config);
  update["api_providers"][0]["api_key"] = "***";
  update["api_profiles"][0]["api_key"] = "***";
  update["task"]["mcp"]["servers"][0]["bearer_token"] = "***";
  // A new provider sent with a mask has no stored key to take.
  update["api_providers"].push_back({{"id", "fresh"}, {"name", "Fresh"}, {"base_url", "http://x"}, {"api_key", "***"}});
  ASSERT_TRUE(apply_config_update_checked(config, update));
  EXPECT_EQ(config.api_providers.at(0).api_key, "provider-key");
  EXPECT_EQ(config.api_providers.at(1).api_key, "");
  EXPECT_EQ(config.api_profiles.at(0).api_key, "profile-key");
  EXPECT_EQ(config.task.mcp.servers.at(0).bearer_token, "mcp-token");

  // A key actually sent replaces the stored one.
  update = ai_config_to_json(config);
  update["api_providers"][0]["api_key"] = "new-key";
  ASSERT_TRUE(apply_config_update_checked(config, update));
  EXPECT_EQ(config.api_providers.at(0).api_key, "new-key");
}

TEST(ConfigUpdate, AnUpdateThatCannotBeMergedChangesNothing) {
  const AiConfig stored = with_list_secrets();
  for (const json& update : {json::array(), json("x"), json(nullptr), json{{"api_profiles", "not a list"}}}) {
    SCOPED_TRACE(update.dump());
    AiConfig config = stored;
    const auto applied = apply_config_update_checked(config, update);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().message, kMergeUnreadable);
    EXPECT_EQ(ai_config_to_json(config), ai_config_to_json(stored));
  }
}

}  // namespace
}  // namespace zelt::config
