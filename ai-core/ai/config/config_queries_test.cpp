// Which profiles are usable, readiness, the gateway profile and the switch of the active profile.
#include "ai/config/config_queries.hpp"

#include <gtest/gtest.h>

namespace zelt::config {
namespace {

ApiProfile complete(std::string id, std::uint32_t priority) {
  ApiProfile p = new_api_profile(id, "name-" + id);
  p.base_url = "https://api.example.com";
  p.api_key = "sk-" + id;
  p.model = "m";
  p.priority = priority;
  return p;
}

std::vector<std::string> ids(const std::vector<const ApiProfile*>& profiles) {
  std::vector<std::string> out;
  for (const ApiProfile* p : profiles) out.push_back(p->id);
  return out;
}

TEST(ConfigQueries, AutoListsCompleteProfilesByPriorityKeepingListOrder) {
  AiConfig config;
  config.api_profiles = {complete("c", 2), complete("a", 1), complete("b", 1), complete("off", 0),
                         complete("spent", 0)};
  config.api_profiles[3].enabled = false;
  config.api_profiles[4].budget_exceeded = true;
  EXPECT_EQ(ids(usable_api_profiles(config)), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ConfigQueries, ManualListsOnlyTheActiveProfileWhenComplete) {
  AiConfig config;
  config.api_switch_mode = ApiSwitchMode::Manual;
  config.api_profiles = {complete("a", 0), complete("b", 0)};
  config.active_api_id = "b";
  EXPECT_EQ(ids(usable_api_profiles(config)), std::vector<std::string>{"b"});
  config.api_profiles[1].model = "  ";
  EXPECT_TRUE(usable_api_profiles(config).empty());
  EXPECT_FALSE(is_ai_configured(config));
  config.agent_zelt.use_agent = true;  // host 127.0.0.1 and port 9876 by default
  EXPECT_TRUE(is_ai_configured(config));
  config.agent_zelt.agent_host = " ";
  EXPECT_FALSE(ai_configured_hooked(config));
}

TEST(ConfigQueries, CompletenessOfAProfileKey) {
  const struct {
    const char* base_url;
    const char* key;
    bool complete;
  } cases[] = {
      {"https://api.example.com", "sk-1", true},
      {"https://api.example.com", "  ", false},
      {"http://127.0.0.1:9876/v1", "", true},
      {"http://localhost:9876", "", true},
      {"http://127.0.0.1:11434/v1", "", false},
      // A key the loader could not decrypt on this machine is kept in its stored form: no key.
      {"https://api.example.com", "zeltv0_enc$AAAA", false},
      // Blank is Unicode white space, as the router counts it: no address, no key.
      {"\u3000", "sk-1", false},
      {"\u00a0\u2003", "sk-1", false},
      {"https://api.example.com", "\u3000", false},
      {"\u3000https://api.example.com\u3000", "sk-1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base_url) + " / " + c.key);
    ApiProfile p = complete("a", 0);
    p.base_url = c.base_url;
    p.api_key = c.key;
    EXPECT_EQ(is_profile_complete(p), c.complete);
  }
}

TEST(ConfigQueries, GatewayProfileAddress) {
  const struct {
    const char* url;
    const char* address;
  } cases[] = {
      {"http://host:9876/", "http://host:9876/v1"},
      {"http://host:9876/v1/", "http://host:9876/v1"},
      {"http://host:9876/v1", "http://host:9876/v1"},
      {"  http://host  ", "http://host/v1"},
      {"http://host/api", "http://host/api/v1"},
      {"http://host/api//", "http://host/api/v1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    AiConfig config;
    config.agent_zelt.use_agent = true;
    config.agent_zelt.agent_url = c.url;
    config.remote.api_token = "tok";
    auto profile = agent_gateway_profile(config, "gpt");
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->base_url, c.address);
    EXPECT_EQ(profile->id, "zelt-agent");
    EXPECT_EQ(profile->api_key, "tok");
    EXPECT_EQ(profile->model, "gpt");
    EXPECT_EQ(profile->name, "Zelt Agent 网关");
    EXPECT_TRUE(profile->enabled);
  }
  AiConfig ide;
  ide.agent_zelt.use_agent = true;
  ide.agent_zelt.agent_url = "http://host";
  ide.agent_zelt.agent_zelt_mode = AgentZeltMode::Ide;
  EXPECT_FALSE(agent_gateway_profile(ide, "gpt"));
  AiConfig blank = ide;
  blank.agent_zelt.agent_zelt_mode = AgentZeltMode::Gateway;
  blank.agent_zelt.agent_url = "  ";
  EXPECT_FALSE(agent_gateway_profile(blank, "gpt"));
  AiConfig off = blank;
  off.agent_zelt.agent_url = "http://host";
  off.agent_zelt.use_agent = false;
  EXPECT_FALSE(agent_gateway_profile(off, "gpt"));
}

TEST(ConfigQueries, SwitchActiveApi) {
  AiConfig config;
  config.api_profiles = {complete("a", 0), complete("b", 0)};
  config.api_profiles[1].api_key.clear();
  EXPECT_EQ(switch_active_api(config, "x").error().message, "未找到 API 档案 `x`");
  EXPECT_EQ(switch_active_api(config, "b").error().message,
            "API `name-b` 不可用（未配置密钥/地址/模型，或已停用/预算用尽）");
  EXPECT_EQ(config.api_switch_mode, ApiSwitchMode::Auto);
  ASSERT_TRUE(switch_active_api(config, "a"));
  EXPECT_EQ(config.api_switch_mode, ApiSwitchMode::Manual);
  EXPECT_EQ(config.active_api_id, "a");
  EXPECT_EQ(config.api_key, "sk-a");
  EXPECT_EQ(config.base_url, "https://api.example.com");
}

TEST(ConfigQueries, PricingAndRootsKeptOnReload) {
  AiConfig config;
  config.api_profiles = {complete("a", 0)};
  config.active_api_id = "a";
  config.pricing.input_per_1m = 9.0;
  const ModelPriceLookup table = [](std::string_view model) {
    ModelPricing prices;
    prices.input_per_1m = model == "m" ? 1.0 : 2.0;
    return prices;
  };
  EXPECT_EQ(effective_model_pricing(config, table).input_per_1m, 1.0);
  config.use_auto_pricing = false;
  EXPECT_EQ(effective_model_pricing(config, table).input_per_1m, 9.0);

  config.authorized_roots = {"/granted"};
  config.project_root = "/project";
  AiConfig fresh;
  fresh.temperature = 0.1f;
  EXPECT_EQ(replace_config_keeping_roots(config, fresh),
            (std::vector<std::string>{"authorized_roots", "project_root"}));
  EXPECT_EQ(config.temperature, 0.1f);
  EXPECT_EQ(config.authorized_roots, std::vector<std::string>{"/granted"});
  EXPECT_EQ(config.project_root, "/project");
}

}  // namespace
}  // namespace zelt::config
