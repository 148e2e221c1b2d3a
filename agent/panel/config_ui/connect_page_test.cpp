#include "agent/panel/config_ui/connect_page.hpp"

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/core/update/update_controller.hpp"
#include "agent/panel/app/page_host.hpp"
#include "agent/panel/app/panel_settings.hpp"
#include "agent/panel/testing/headless_ui.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "base/http/testing/closed_port.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/paths.hpp"

namespace zelt::panel {
namespace {

using namespace std::chrono_literals;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;
using testing::HeadlessUi;

// The Connect page in headless frames; the agent is a scripted loopback server, the clock the
// test's own.
class ConnectPage : public ::testing::Test {
 protected:
  ConnectPage() {
    agent_.answer_target("/api/update/versions", ScriptedResponse::json(200, R"({"current":"1.2.0","versions":["1.2.0"]})"));
    agent_.answer_target("/api/relay/status", ScriptedResponse::json(200, R"({"age_secs":3})"));
    agent_.answer_target("/health", ScriptedResponse::json(200, R"({"status":"ok"})"));
    settings_.agent_port = agent_.port();
    client_ = agent_client_from_settings(settings_);
    state_.clock = [this] { return now_; };
  }
  void draw() {
    ConfigPageContext context{client_, doc_, settings_, status_, selected_, test_result_, true};
    draw_connect_page(context, state_, updates_);
  }
  HeadlessUi::Draw drawer() {
    return [this] { draw(); };
  }
  void frame() { ui_.frame(drawer()); }
  bool click(std::string_view id) { return ui_.click(id, drawer()); }
  std::string text(std::string_view key) { return localized_text(true, key); }
  std::size_t requests_to(std::string_view path) {
    std::size_t n = 0;
    for (const auto& r : agent_.requests())
      if (r.target.starts_with(path)) ++n;
    return n;
  }
  void wait_for_health_requests(std::size_t n) {
    for (int i = 0; i < 2000 && requests_to("/health") < n; ++i) agent_.wait_for_requests(agent_.requests().size() + 1, 5ms);
    ASSERT_EQ(requests_to("/health"), n);
  }
  // Frames until the health answer was taken (bounded).
  void frames_until_answered() {
    for (int i = 0; i < 2000 && state_.health.reply; ++i) {
      frame();
      if (state_.health.reply) std::this_thread::yield();
    }
    ASSERT_FALSE(state_.health.reply);
  }

  ScriptedHttpServer agent_;
  HeadlessUi ui_;
  PanelSettings settings_;
  AgentClient client_;
  ConnectPageState state_;
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point{} + 1h;
  json doc_ = json::object();
  std::string status_, test_result_;
  std::size_t selected_ = 0;
  core::UpdateController* updates_ = nullptr;
};

TEST_F(ConnectPage, TheOnlineUpdateCheckIsOfferedWheneverAnUpdateAddressIsSet) {
  frame();
  EXPECT_FALSE(ui_.find("check_online_update"));
  EXPECT_TRUE(ui_.find(text("agent-config-online-update-not-configured")));

  // Updates switched off: the button is there, and its check does nothing.
  core::UpdateController updates("1.0.20");
  updates.settings().manifest_url = agent_.url("/manifest.json");
  updates.settings().enabled = false;
  updates_ = &updates;
  frame();
  EXPECT_FALSE(ui_.find(text("agent-config-online-update-not-configured")));
  ASSERT_TRUE(click("check_online_update"));
  EXPECT_TRUE(std::holds_alternative<core::IdleState>(updates.state()));
  EXPECT_FALSE(updates.prompt_visible());
  EXPECT_EQ(requests_to("/manifest.json"), 0u);
}

TEST_F(ConnectPage, ThePortFieldTakesOnlyA16BitNumber) {
  struct Case {
    const char* typed;
    std::uint16_t port;
  };
  for (const Case& c : {Case{"8080", 8080}, Case{"+8080", 8080}, Case{"65535", 65535}, Case{"65536", 4321},
                        Case{"-1", 4321}, Case{"80a", 4321}, Case{"", 4321}, Case{"+", 4321}, Case{"0", 0}}) {
    SCOPED_TRACE(c.typed);
    settings_.agent_port = 4321;
    frame();
    ASSERT_TRUE(ui_.type_into("conn_port", c.typed, drawer()));
    EXPECT_EQ(settings_.agent_port, c.port);
    frame();
    EXPECT_EQ(ui_.find("conn_port")->value, std::to_string(c.port));
  }
}

TEST_F(ConnectPage, TheCertificateRowsFollowTlsAndKeepTheirTexts) {
  settings_.tls_client_cert = "/certs/client.pem";
  frame();
  EXPECT_EQ(ui_.find("conn_tls_cert"), nullptr);
  EXPECT_EQ(ui_.find("conn_api")->state, "masked");
  EXPECT_EQ(ui_.find("conn_admin")->state, "masked");
  ASSERT_TRUE(click("conn_tls"));
  EXPECT_TRUE(settings_.agent_use_tls);
  frame();
  ASSERT_NE(ui_.find("conn_tls_cert"), nullptr);
  EXPECT_EQ(ui_.find("conn_tls_cert")->value, "/certs/client.pem");
  ASSERT_NE(ui_.find("conn_tls_key"), nullptr);
  ASSERT_TRUE(click("conn_tls"));
  frame();
  EXPECT_EQ(ui_.find("conn_tls_cert"), nullptr);
  EXPECT_EQ(settings_.tls_client_cert, "/certs/client.pem");
}

TEST_F(ConnectPage, OneHealthCheckAtATimeAndAtMostEveryThreeSeconds) {
  auto gate = std::make_shared<http::testing::Gate>();
  ScriptedResponse held = ScriptedResponse::json(200, "{}");
  held.before_head.push_back(http::testing::WaitFor{gate});
  agent_.push_for_target("/health", held);

  frame();
  EXPECT_EQ(ui_.find(text("agent-config-agent-offline"))->state, "#E94560");  // not yet known
  wait_for_health_requests(1);
  // The first check is still unanswered: later frames, however late, start none.
  for (int i = 0; i < 3; ++i) {
    now_ += 10s;
    frame();
  }
  EXPECT_EQ(requests_to("/health"), 1u);
  gate->open();
  frames_until_answered();
  EXPECT_EQ(state_.health.online, AgentOnline::Online);
  frame();
  EXPECT_EQ(ui_.find(text("agent-config-agent-online"))->state, "#28A050");
  // That frame came 30 s after the first check started: it started the second.
  wait_for_health_requests(2);
  frames_until_answered();

  // The next one starts 3 s after the last one started, not before.
  const auto started = *state_.health.last_check;
  now_ = started + 2999ms;
  frame();
  EXPECT_FALSE(state_.health.reply);
  now_ = started + 3s;
  frame();
  wait_for_health_requests(3);
  frames_until_answered();
}

TEST_F(ConnectPage, TheTestButtonUsesTheUnsavedSettingsAndColoursByOutcome) {
  // The page's own client points where nothing listens; the edited settings at the agent.
  PanelSettings closed;
  closed.agent_port = http::testing::free_loopback_port();
  client_ = agent_client_from_settings(closed);
  state_.versions_info = json::object();  // no version load to write its failure over the outcome
  settings_.admin_token = "   ";
  frame();
  ASSERT_TRUE(click("connect_test"));
  const std::string base = "http://127.0.0.1:" + std::to_string(agent_.port());
  EXPECT_EQ(state_.connect_status, active_text("zelt-agent-panel-http-ok-no-token", {{"base", base}}));
  EXPECT_EQ(requests_to("/api/config"), 0u);  // a blank token reads nothing
  frame();
  EXPECT_EQ(ui_.find(state_.connect_status)->state, "#28A050");

  agent_.push_for_target("/api/config/full", ScriptedResponse::json(200, R"({"x":1})"));
  settings_.admin_token = "secret";
  ASSERT_TRUE(click("connect_test"));
  EXPECT_EQ(state_.connect_status, active_text("zelt-agent-panel-http-ok-authed", {{"base", base}}));
  const auto read = agent_.requests();
  ASSERT_EQ(read.back().target, "/api/config/full");
  EXPECT_EQ(read.back().header("X-Auth").value_or(""), "secret");

  settings_ = closed;
  ASSERT_TRUE(click("connect_test"));
  const std::string closed_base = "http://127.0.0.1:" + std::to_string(closed.agent_port);
  EXPECT_EQ(state_.connect_status,
            localized_text_args(true, "agent-config-connect-failed",
                                {{"error", active_text("zelt-agent-panel-http-unreachable", {{"base", closed_base}})}}));
  frame();
  EXPECT_EQ(ui_.find(state_.connect_status)->state, "#E94560");
}

TEST_F(ConnectPage, VersionLines) {
  struct Case {
    const char* reply;
    std::vector<std::string> lines;
  };
  for (const Case& c : {Case{R"({"versions":["1.0.0", 5, {"a":1}]})", {"—", "· 1.0.0", "· 5", R"(· {"a":1})"}},
                        Case{R"({"current":7,"versions":"1.0"})", {"—"}},
                        Case{R"({"current":"2.0.1"})", {"2.0.1"}}}) {
    SCOPED_TRACE(c.reply);
    state_.versions_info = json::parse(c.reply);
    frame();
    const auto& items = ui_.dump().items();
    const std::string wanted = localized_text_args(true, "agent-config-current-version", {{"version", c.lines[0]}});
    const auto current =
        std::find_if(items.begin(), items.end(), [&](const DumpItem& i) { return i.label == wanted; });
    ASSERT_NE(current, items.end());
    for (std::size_t i = 1; i < c.lines.size(); ++i) EXPECT_EQ((current + i)->label, c.lines[i]);
    EXPECT_FALSE((current + c.lines.size())->label.starts_with("· "));
  }
  // Absent, the list is loaded; a failing load leaves the old list and says so.
  state_.versions_info.reset();
  frame();
  EXPECT_EQ(state_.versions_info, json::parse(R"({"current":"1.2.0","versions":["1.2.0"]})"));
}

TEST_F(ConnectPage, RelaySnapshotLines) {
  struct Case {
    const char* snapshot;
    const char* age_line;  // empty: none
    const char* colour;
  };
  for (const Case& c : {Case{R"({"age_secs":120})", "snapshot age: 120s", "#A0A0A0"},
                        Case{R"({"age_secs":121})", "snapshot age: 121s (stale)", "#C85A28"},
                        Case{R"({"age_secs":-1})", "", ""}, Case{R"({"age_secs":1.5})", "", ""}}) {
    SCOPED_TRACE(c.snapshot);
    state_.relay_snapshot = json::parse(c.snapshot);
    frame();
    const DumpItem* age = nullptr;
    for (const auto& item : ui_.dump().items())
      if (item.label.starts_with("snapshot age")) age = &item;
    if (*c.age_line == 0) {
      EXPECT_EQ(age, nullptr);
    } else {
      ASSERT_NE(age, nullptr);
      EXPECT_EQ(age->label, c.age_line);
      EXPECT_EQ(age->state, c.colour);
    }
    EXPECT_EQ(ui_.find("relay_status"), nullptr);
  }
  state_.relay_snapshot = json{{"status", {{"b", 1}, {"a", {true}}}}};
  frame();
  ASSERT_NE(ui_.find("relay_status"), nullptr);
  EXPECT_EQ(ui_.find("relay_status")->label, "{\n  \"a\": [\n    true\n  ],\n  \"b\": 1\n}");

  // A failed request shows its error and the hint, and is not repeated until the reload button.
  agent_.push_for_target("/api/relay/status", ScriptedResponse::json(503, "{}"));
  ASSERT_TRUE(click("relay_reload"));
  EXPECT_FALSE(state_.relay_snapshot);
  ASSERT_FALSE(state_.relay_error.empty());
  const std::size_t asked = requests_to("/api/relay");
  frame();
  frame();
  EXPECT_EQ(requests_to("/api/relay"), asked);
  EXPECT_EQ(ui_.find(state_.relay_error)->state, "#C85A28");
  EXPECT_NE(ui_.find("Server: set ZELT_AGENT_RELAY_STATUS_FILE to a synced zelt-relay status.json"), nullptr);
  ASSERT_TRUE(click("relay_reload"));
  EXPECT_EQ(state_.relay_snapshot, json({{"age_secs", 3}}));
  EXPECT_TRUE(state_.relay_error.empty());
}

TEST_F(ConnectPage, TheToolExecutionModeIsStoredAndAnUnknownOneKept) {
  frame();
  EXPECT_EQ(doc_["openai_gateway"]["default_tool_execution"], "client");
  EXPECT_EQ(ui_.find("gw_tool_mode")->label, text("agent-config-client-tool-calls"));
  doc_["openai_gateway"]["default_tool_execution"] = "hybrid";
  frame();
  EXPECT_EQ(ui_.find("gw_tool_mode")->label, text("agent-config-client-tool-calls"));
  EXPECT_EQ(doc_["openai_gateway"]["default_tool_execution"], "hybrid");
  ASSERT_TRUE(click("gw_tool_mode"));
  ASSERT_TRUE(click("gw_tool_mode_1"));
  EXPECT_EQ(doc_["openai_gateway"]["default_tool_execution"], "server");
  frame();
  EXPECT_EQ(ui_.find("gw_tool_mode")->label, text("agent-config-server-exec"));
}

TEST_F(ConnectPage, TheProjectRootIsTrimmedOrNullAndBrowseFillsIt) {
  frame();
  EXPECT_FALSE(doc_.contains("project_root"));  // shown, not typed: nothing stored
  ASSERT_TRUE(ui_.type_into("connect_project_root", "  /srv/proj  ", drawer()));
  EXPECT_EQ(doc_["project_root"], "/srv/proj");
  ASSERT_TRUE(ui_.type_into("connect_project_root", "   ", drawer()));
  EXPECT_TRUE(doc_["project_root"].is_null());

  std::optional<std::string> chosen;
  state_.pick_folder = [&]() -> Result<std::optional<std::string>> { return chosen; };
  ASSERT_TRUE(click("browse_project_root"));  // cancelled
  EXPECT_TRUE(doc_["project_root"].is_null());
  chosen = "/home/me/项目";
  ASSERT_TRUE(click("browse_project_root"));
  EXPECT_EQ(doc_["project_root"], "/home/me/项目");

  agent_.push_for_target("/api/config/full", ScriptedResponse::json(200, R"({"ok":true})"));
  ASSERT_TRUE(click("save_project_root"));
  EXPECT_EQ(status_, text("agent-config-project-root-saved"));
  const auto sent = agent_.requests().back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(json::parse(sent.body)["project_root"], "/home/me/项目");
}

TEST_F(ConnectPage, SavingTheConnectionAsksForAReconnectionEvenWhenTheFileCannotBeWritten) {
  settings_.agent_host = "10.0.0.9";
  frame();
  ASSERT_TRUE(click("save_connection"));
  EXPECT_TRUE(state_.connection_changed);
  EXPECT_EQ(status_, text("agent-config-connection-saved"));
  EXPECT_EQ(load_panel_settings().agent_host, "10.0.0.9");

  state_.connection_changed = false;
  const auto file = base::data_path("panel.json");
  std::filesystem::remove(file);
  std::filesystem::create_directories(file);  // a folder where the file goes: the write fails
  ASSERT_TRUE(click("save_connection"));
  EXPECT_TRUE(state_.connection_changed);
  EXPECT_TRUE(status_.starts_with(localized_text_args(true, "agent-config-save-failed", {{"error", ""}}))) << status_;
  std::filesystem::remove_all(file);
}

TEST_F(ConnectPage, TheServiceRowReportsIntoTheStatusAndStopResetsTheHealth) {
  std::vector<std::string> binds;
  Result<bool> outcome = true;
  state_.stop_server = [&](const std::string& bind) {
    binds.push_back(bind);
    return outcome;
  };
  state_.open_chat_log = []() -> Result<void> { return std::unexpected(Error("聊天日志不存在: /x/chat.log")); };
  settings_.agent_host = "  127.0.0.1 ";
  settings_.agent_port = 9876;
  frames_until_answered();
  frame();
  ASSERT_TRUE(state_.health.last_check);
  // The checks that start after each stop get their answers only at the end, so a quick answer
  // cannot land between the stop and what is checked here.
  auto held = std::make_shared<http::testing::Gate>();
  ScriptedResponse later = ScriptedResponse::json(200, R"({"status":"ok"})");
  later.before_head = {http::testing::WaitFor{held}};
  for (int i = 0; i < 4; ++i) agent_.push_for_target("/health", later);  // one for the check after each stop
  struct Case {
    Result<bool> outcome;
    std::string status;
  };
  for (const Case& c : {Case{true, text("agent-config-serve-stopped")}, Case{false, text("agent-config-serve-not-running")},
                        Case{std::unexpected(Error("still running")), "still running"}}) {
    outcome = c.outcome;
    ASSERT_TRUE(click("stop_serve"));
    EXPECT_EQ(state_.connect_status, c.status);
    EXPECT_EQ(state_.health.online, AgentOnline::Unknown);
    EXPECT_FALSE(state_.health.last_check.has_value() && !state_.health.reply);
    frame();
    EXPECT_EQ(ui_.find(c.status)->state, "#A0A0A0");
  }
  EXPECT_EQ(binds, std::vector<std::string>(3, "127.0.0.1:9876"));
  ASSERT_TRUE(click("open_chat_log"));
  EXPECT_EQ(state_.connect_status, "聊天日志不存在: /x/chat.log");
  held->open();
}

TEST(PortText, Parse) {
  EXPECT_EQ(parse_port_text("+0"), 0);
  EXPECT_EQ(parse_port_text("00080"), 80);
  EXPECT_EQ(parse_port_text("99999999999"), std::nullopt);
  EXPECT_EQ(parse_port_text("++1"), std::nullopt);
  EXPECT_EQ(parse_port_text(" 1"), std::nullopt);
}

}  // namespace
}  // namespace zelt::panel
