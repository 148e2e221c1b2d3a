// The registry's tool lists reach the wire: an OpenAI-compatible request to a scripted provider on
// 127.0.0.1 carries the per-request definitions, trimmed for the turn.
#include "ai/provider/tool_definitions.hpp"

#include <gtest/gtest.h>

#include "ai/provider/openai/openai_client.hpp"
#include "ai/provider/provider_client_testing.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "ai/tool_catalog/registry/builtin_tool_catalog.hpp"
#include "ai/tool_catalog/registry/custom_tool.hpp"
#include "ai/tool_catalog/registry/tool_def_lists.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/registry/tool_request_defs.hpp"
#include "ai/tool_catalog/registry/turn_context.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::provider {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;

// The dispatch names of every catalogue tool and of each of its actions.
std::vector<std::string> catalogue_dispatch_names() {
  std::vector<std::string> names;
  for (const auto& entry : tools::builtin_tool_catalog()) {
    names.push_back(tools::dispatch_tool_name(entry.name, nlohmann::json::object()));
    for (const auto& action : tools::tool_action_values(entry.name))
      names.push_back(tools::dispatch_tool_name(entry.name, {{"action", action}}));
  }
  return names;
}

class RegistryToolDefinitions : public ::testing::Test {
 protected:
  RegistryToolDefinitions() {
    settings.max_tier = config::ToolTier::Standard;
    settings.prompt_language = config::PromptLanguage::Zh;
    config.max_tier = config::ToolTier::Extended;  // the settings decide, not the configuration
    config.permissions.tool_overrides.push_back({"list_dir", config::ToolPermissionMode::Deny});
    install_provider_services(with_registry_tool_definitions({}, [this] { return config; }));
    profile.id = "p1";
    profile.base_url = server.url("/v1");
    profile.model = "m";
    EXPECT_TRUE(tools::replace_custom_tools({{"mine", "my tool", {{"type", "object"}}, "echo", std::nullopt}}));
    // Every catalogue tool runs here, so every one is offered.
    for (const auto& name : catalogue_dispatch_names())
      tools::register_tool_body(name, tools::ToolRoad::Dispatcher,
                                [](const tools::ToolBodyCall&) { return tools::ToolBodyOutcome::output("ok"); });
  }
  ~RegistryToolDefinitions() override {
    install_provider_services({});
    EXPECT_TRUE(tools::replace_custom_tools({}));
    for (const auto& name : catalogue_dispatch_names()) tools::unregister_tool_body(name);
  }

  nlohmann::json sent_tools() {
    server.push(ScriptedResponse::json(
        200, R"({"choices":[{"index":0,"message":{"role":"assistant","content":"ok"},"finish_reason":"stop"}]})"));
    const std::vector<ChatMessage> history{text_message("user", "hi")};
    const auto result =
        openai_chat(profile, settings, "sys", history, ToolUse::On, nullptr, client_testing::direct_transport());
    EXPECT_TRUE(result);
    return nlohmann::json::parse(server.requests().back().body)["tools"];
  }

  config::AiConfig config;
  ScriptedHttpServer server;
  ApiProfile profile;
  ProviderSettings settings;
};

TEST_F(RegistryToolDefinitions, TheRequestCarriesTheTrimmedPerRequestList) {
  auto expected = *tools::tool_defs_for_request(config::ToolTier::Standard, false);
  tools::filter_tools_for_current_turn(expected, config);
  const auto sent = sent_tools();
  EXPECT_EQ(sent, expected);
  ASSERT_EQ(sent.size(), 47u);  // 47 up to Standard, less list_directory, plus the custom tool
  EXPECT_EQ(sent[0]["function"]["name"], "get_app_state");
  EXPECT_EQ(sent[46]["function"]["name"], "mine");
}

TEST_F(RegistryToolDefinitions, TheTurnsReadOnlyTrimAppliesOnTheRequestingThread) {
  tools::ScopedTurnContext turn(std::make_shared<const tools::TurnContext>(
      tools::TurnContext{std::nullopt, true, {"computer"}, nullptr}));
  const auto sent = sent_tools();
  bool has_write_file = false, has_computer = false;
  for (const auto& definition : sent) {
    has_write_file |= definition["function"]["name"] == "write_file";
    has_computer |= definition["function"]["name"] == "computer";
  }
  EXPECT_FALSE(has_write_file);
  EXPECT_FALSE(has_computer);  // granted beyond the tier, then trimmed as a state-changing tool
  EXPECT_EQ(sent.size(), 48u - 9u);  // with computer, less list_directory, less 9 state-changing tools
}

// A tool without a body is not offered, in either list; an action without one leaves the
// tool's enumeration.
TEST_F(RegistryToolDefinitions, ToolsWithoutABodyAreNotOffered) {
  tools::unregister_tool_body("web_search");
  tools::unregister_tool_body("memory_index_project");
  auto names_in = [](const nlohmann::json& list) {
    std::vector<std::string> names;
    for (const auto& definition : list) names.push_back(definition["function"]["name"]);
    return names;
  };
  settings.max_tier = config::ToolTier::Extended;
  const auto sent = sent_tools();
  const auto catalogue = provider_services()->catalogue_tool_definitions(settings);
  for (const auto& list : {sent, catalogue}) {
    const auto names = names_in(list);
    EXPECT_EQ(std::count(names.begin(), names.end(), "web_search"), 0);
    const auto admin = std::find(names.begin(), names.end(), "memory_admin");
    ASSERT_NE(admin, names.end());
    EXPECT_EQ(list[admin - names.begin()]["function"]["parameters"]["properties"]["action"]["enum"],
              nlohmann::json({"status", "manage"}));
  }
}

TEST_F(RegistryToolDefinitions, TheCatalogueListIsTheFullListTrimmed) {
  const auto services = provider_services();
  const auto list = services->catalogue_tool_definitions(settings);
  EXPECT_EQ(list.size(), 69u);  // 69 + the custom tool, less list_directory
}

}  // namespace
}  // namespace zelt::provider
