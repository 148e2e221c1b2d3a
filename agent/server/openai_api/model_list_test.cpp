#include "agent/server/openai_api/model_list.hpp"

#include <gtest/gtest.h>

#include "ai/agents/builtin_agents.hpp"

namespace zelt::openai_api {
namespace {

using namespace std::chrono_literals;

config::AgentProfile agent(std::string id) { return config::AgentProfile{std::move(id), "n", "", "p", std::nullopt}; }

std::vector<std::string> ids_of(const provider::ModelList& list) {
  std::vector<std::string> ids;
  for (const auto& e : list.data) ids.push_back(e.id);
  return ids;
}

TEST(GatewayModelList, CustomAgentsInStoredOrderThenUnshadowedBuiltins) {
  config::AiConfig config;
  const auto builtins = agents::builtin_agent_profile(config.prompt_language);
  ASSERT_GE(builtins.size(), 2u);
  config.custom_agents = {agent("mine"), agent(builtins[1].id), agent("mine")};
  const provider::ModelList list = build_model_list(config, 1700000000);
  std::vector<std::string> expected = {"mine", builtins[1].id, "mine"};
  for (const auto& b : builtins)
    if (b.id != builtins[1].id) expected.push_back(b.id);
  EXPECT_EQ(ids_of(list), expected);
  EXPECT_EQ(list.object, "list");
  for (const auto& e : list.data) {
    EXPECT_EQ(e.created, 1700000000);
    EXPECT_EQ(e.object, "model");
    EXPECT_EQ(e.owned_by, "zelt-agent");
  }
  EXPECT_EQ(record::to_text_compact(list.data[0]),
            R"({"id":"mine","object":"model","created":1700000000,"owned_by":"zelt-agent"})");
}

// `models_cache_ttl_secs` 0 counts as 5: a list is reused for five seconds, repeating its
// `created`, and the configuration's change shows once the lifetime has passed.
TEST(GatewayModelList, CacheLifetimeOnAnInjectedClock) {
  ModelListCache cache;
  auto now = std::chrono::steady_clock::time_point{} + 1000s;
  std::int64_t unix_now = 1700000000;
  cache.set_clocks([&now] { return now; }, [&unix_now] { return unix_now; });
  config::AiConfig config;
  int loads = 0;
  const auto load = [&] {
    ++loads;
    return config;
  };
  const struct {
    std::chrono::seconds after;
    std::uint64_t ttl;
    bool rebuilt;
  } steps[] = {{0s, 0, true}, {4s, 0, false}, {1s, 0, true}, {30s, 60, false}, {30s, 60, true}};
  std::int64_t created = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.after.count());
    now += step.after;
    unix_now += step.after.count();
    config.custom_agents = {agent("v" + std::to_string(unix_now))};
    const int before = loads;
    const provider::ModelList list = cache.list(step.ttl, load);
    EXPECT_EQ(loads - before, step.rebuilt ? 1 : 0);
    if (step.rebuilt) created = unix_now;
    EXPECT_EQ(list.data.front().created, created);
    EXPECT_EQ(list.data.front().id, "v" + std::to_string(created));
  }
}

}  // namespace
}  // namespace zelt::openai_api
