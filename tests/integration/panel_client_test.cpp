// The desktop panel's agent client and Models page against a real `zelt-agent serve`: both tokens
// generated, the chat routes reached with the header, and the page's save, reload and test acting
// on the agent with a scripted model behind it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/panel/api/agent_client.hpp"
#include "agent/panel/app/page_host.hpp"
#include "agent/panel/app/panel_app.hpp"
#include "agent/panel/testing/headless_ui.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;
using panel::AgentClient;

class PanelAgainstServe : public Serve {
 protected:
  void start_serve() {
    port_ = free_loopback_port();
    start({"--bind", "127.0.0.1:" + std::to_string(port_)}, base());
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  AgentClient client(const std::string& token) const {
    panel::PanelSettings settings;
    settings.agent_port = port_;
    settings.admin_token = token;
    return panel::agent_client_from_settings(settings);
  }
  std::string unauthorized() const {
    return panel::active_text("zelt-agent-panel-http-status", {{"status", "401 Unauthorized"}});
  }

  std::uint16_t port_ = 0;
};

TEST_F(PanelAgainstServe, BothTokensTheHeaderOpensEveryRouteThePanelCalls) {
  const std::string token = generated_admin_token();
  start_serve();
  const AgentClient admin = client(token);
  EXPECT_TRUE(panel::agent_health(admin));
  EXPECT_TRUE(panel::agent_health(client("")));

  auto document = panel::api_get_full_config(admin);
  ASSERT_TRUE(document) << document.error().message;
  EXPECT_TRUE(document->is_object());
  auto meta = panel::api_get_chat_meta(admin);
  ASSERT_TRUE(meta) << meta.error().message;
  EXPECT_TRUE(meta->contains("streaming_enabled")) << meta->dump();
  auto conversations = panel::list_agent_conversations(admin, "assistant");
  EXPECT_TRUE(conversations) << conversations.error().message;

  for (const char* wrong : {"", "not-the-token"}) {
    SCOPED_TRACE(wrong);
    const auto refused = panel::api_get_full_config(client(wrong));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, unauthorized());
  }
}

class PanelModelsPage : public PanelAgainstServe {
 protected:
  void SetUp() override {
    ASSERT_EQ(run({"config", "init"}).exit_code, 0);
    configure_scripted_model(data_dir(), model_.url("/v1"), std::nullopt);
    token_ = generated_admin_token();
    start_serve();
    app_.settings.agent_port = port_;
    app_.settings.admin_token = token_;
    app_.client = panel::agent_client_from_settings(app_.settings);
    app_.current_page = panel::PanelPage::Models;
  }
  panel::testing::HeadlessUi::Draw drawer() {
    return [this] { panel::draw_page(app_); };
  }
  void frame() { ui_.frame(drawer()); }
  bool click(std::string_view id) { return ui_.click(id, drawer()); }
  json stored_profiles() {
    const RunResult got = run({"config", "get", "api_profiles"});
    EXPECT_EQ(got.exit_code, 0) << got.err;
    return json::parse(got.out, nullptr, false);
  }

  http::testing::ScriptedHttpServer model_;
  std::string token_;
  panel::PanelApp app_;
  panel::testing::HeadlessUi ui_;
};

TEST_F(PanelModelsPage, AddTypeSaveReloadAndTest) {
  frame();
  ASSERT_TRUE(app_.config_loaded) << app_.config_status;
  ASSERT_NE(ui_.find("profile_0"), nullptr);

  ASSERT_TRUE(click("add_api_profile"));
  frame();
  const std::size_t added = app_.selected_api_profile;
  ASSERT_TRUE(ui_.type_into("f_model", "gpt-panel-测试", drawer()));
  ASSERT_TRUE(click("save_config"));
  EXPECT_EQ(app_.config_status, panel::localized_text(true, "agent-config-saved"));
  const json profiles = stored_profiles();
  ASSERT_TRUE(profiles.is_array()) << profiles.dump();
  ASSERT_GT(profiles.size(), added);
  EXPECT_EQ(profiles[added]["model"], "gpt-panel-测试");

  // An unsaved edit is dropped by the reload.
  app_.config_doc["api_profiles"][added]["model"] = "unsaved";
  ASSERT_TRUE(click("reload_config"));
  EXPECT_EQ(app_.config_status, panel::localized_text(true, "agent-config-reloaded"));
  EXPECT_EQ(app_.config_doc["api_profiles"][added]["model"], "gpt-panel-测试");

  // The test runs on what the agent holds: its active profile, the scripted model.
  const json answer = {{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", "pong"}}}, {"finish_reason", "stop"}}}},
                       {"usage", {{"prompt_tokens", 3}, {"completion_tokens", 2}, {"total_tokens", 5}}}};
  model_.answer_target("/v1", http::testing::ScriptedResponse::json(200, answer.dump()));
  ASSERT_TRUE(click("test_connection"));
  EXPECT_TRUE(app_.test_result.starts_with("✓ ")) << app_.test_result;
  ASSERT_TRUE(model_.wait_for_requests(1, 5s));
  EXPECT_EQ(json::parse(model_.requests().front().body).value("model", ""), profiles[0]["model"]);
}

TEST_F(PanelModelsPage, AWrongTokenShowsTheRefusal) {
  app_.client = client("wrong");
  frame();
  EXPECT_FALSE(app_.config_loaded);
  EXPECT_EQ(app_.config_status, panel::localized_text(true, "agent-Panel-app-load-failed") + " " + unauthorized());
  // The test reads the agent's reply whatever its status: the refusal's own text.
  ASSERT_TRUE(click("test_connection"));
  EXPECT_EQ(app_.test_result, "✗ unauthorized");
}

TEST_F(PanelModelsPage, TheSearchPageStoresTheNormalisedProviderAndAPick) {
  app_.current_page = panel::PanelPage::Search;
  frame();
  ASSERT_TRUE(app_.config_loaded) << app_.config_status;
  // A provider written another way is stored as its id once the page is drawn.
  app_.config_doc["web_search"]["default_provider"] = "DuckDuckGo";
  frame();
  EXPECT_EQ(app_.config_doc["web_search"]["default_provider"], "duck_duck_go");
  for (const char* key : {"brave_api_key", "bing_api_key", "google_api_key", "serper_api_key", "deepseek_api_key",
                          "semantic_scholar_api_key"})
    EXPECT_EQ(ui_.find(std::string("f_") + key)->state, "masked") << key;
  EXPECT_EQ(ui_.find("f_google_cx")->state, "");
  ASSERT_TRUE(click("search_provider"));
  ASSERT_TRUE(click("search_provider_2"));
  EXPECT_EQ(app_.config_doc["web_search"]["default_provider"], "bing");
  ASSERT_TRUE(click("save_config"));
  EXPECT_EQ(app_.config_status, panel::localized_text(true, "agent-config-saved"));
  const RunResult got = run({"config", "get", "web_search.default_provider"});
  EXPECT_NE(got.out.find("bing"), std::string::npos) << got.out;
}

}  // namespace
}  // namespace zelt::testing
