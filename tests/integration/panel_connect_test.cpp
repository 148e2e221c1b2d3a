// The panel's Connect page against real `zelt-agent serve` processes, in headless frames: the
// health state and the connection test, the project root and the tool execution mode stored by the
// agent, a reconnection to a second server after saving its port, the stop button against a
// detached server, and the log buttons through the desktop's opener.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/panel/app/page_host.hpp"
#include "agent/panel/app/panel_app.hpp"
#include "agent/panel/testing/headless_ui.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "log/log.hpp"
#include "tests/integration/panel_page_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;

class PanelConnectPage : public Serve {
 protected:
  void SetUp() override {
    token_ = generated_admin_token();
    port_ = free_loopback_port();
    start({"--bind", "127.0.0.1:" + std::to_string(port_)}, base(port_));
    app_.settings.agent_port = port_;
    app_.settings.admin_token = token_;
    app_.client = panel::agent_client_from_settings(app_.settings);
    panel::install_connect_services(app_.connect);
    app_.current_page = panel::PanelPage::Connect;
  }
  static std::string base(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }
  panel::testing::HeadlessUi::Draw drawer() {
    return [this] { panel::draw_page(app_); };
  }
  void frame() { ui_.frame(drawer()); }
  bool click(std::string_view id) { return ui_.click(id, drawer()); }
  std::string text(std::string_view key) { return panel::localized_text(true, key); }
  // Frames until the health check has an answer.
  bool frames_until_known() {
    return eventually([&] {
      frame();
      return app_.connect.health.online != panel::AgentOnline::Unknown && !app_.connect.health.reply;
    });
  }
  // What the agent holds now.
  json agent_config() {
    auto document = panel::api_get_full_config(app_.client);
    EXPECT_TRUE(document) << document.error().message;
    return document ? *document : json();
  }

  std::string token_;
  std::uint16_t port_ = 0;
  panel::PanelApp app_;
  panel::testing::HeadlessUi ui_;
};

TEST_F(PanelConnectPage, OnlineTestedAndTheDocumentEditsReachTheAgent) {
  frame();
  ASSERT_TRUE(app_.config_loaded) << app_.config_status;
  ASSERT_TRUE(frames_until_known());
  EXPECT_EQ(app_.connect.health.online, panel::AgentOnline::Online);
  frame();
  EXPECT_NE(ui_.find(text("agent-config-agent-online")), nullptr);
  // The versions come from the agent.
  ASSERT_TRUE(app_.connect.versions_info.has_value()) << app_.connect.connect_status;
  EXPECT_TRUE(app_.connect.versions_info->contains("current")) << app_.connect.versions_info->dump();

  ASSERT_TRUE(click("connect_test"));
  EXPECT_EQ(app_.connect.connect_status, panel::active_text("zelt-agent-panel-http-ok-authed", {{"base", base(port_)}}));
  frame();
  EXPECT_EQ(ui_.find(app_.connect.connect_status)->state, "#28A050");

  // Shown without the member, the mode is stored as "client"; the root is stored trimmed.
  ASSERT_TRUE(ui_.type_into("connect_project_root", "  /srv/project root  ", drawer()));
  ASSERT_TRUE(click("save_project_root"));
  EXPECT_EQ(app_.config_status, text("agent-config-project-root-saved"));
  json stored = agent_config();
  EXPECT_EQ(stored["project_root"], "/srv/project root");
  EXPECT_EQ(stored["openai_gateway"]["default_tool_execution"], "client");

  ASSERT_TRUE(ui_.type_into("connect_project_root", "   ", drawer()));
  ASSERT_TRUE(app_.config_doc["project_root"].is_null());
  ASSERT_TRUE(click("save_server_config"));
  EXPECT_EQ(app_.config_status, text("agent-config-server-config-saved"));
  stored = agent_config();
  EXPECT_TRUE(!stored.contains("project_root") || stored["project_root"].is_null()) << stored["project_root"];
}

TEST_F(PanelConnectPage, SavingASecondServersPortReconnects) {
  // A second server with a data directory of its own.
  const fs::path second_dir = data_dir().parent_path() / (data_dir().filename().string() + "-second");
  fs::create_directories(second_dir);
  const std::uint16_t second_port = free_loopback_port();
  auto second = launch_serve({"--bind", "127.0.0.1:" + std::to_string(second_port)}, second_dir / "serve.out",
                             {"/usr/bin/env", "ZELT_DATA_DIR=" + second_dir.string(), "ZELT_AGENT_ADMIN_TOKEN=" + token_});
  ASSERT_TRUE(second);
  ASSERT_TRUE(answers(base(second_port))) << read_all(second_dir / "serve.out");

  frame();
  ASSERT_TRUE(frames_until_known());
  ASSERT_EQ(app_.connect.health.online, panel::AgentOnline::Online);
  ASSERT_TRUE(app_.connect.versions_info.has_value());
  app_.connect.versions_info = json{{"current", "from the first"}};

  ASSERT_TRUE(ui_.type_into("conn_port", std::to_string(second_port), drawer()));
  ASSERT_TRUE(click("save_connection"));
  EXPECT_EQ(app_.client.base, base(second_port));
  EXPECT_EQ(panel::load_panel_settings().agent_port, second_port);
  // The click's last frame came after the reconnection: the version list is the second's.
  ASSERT_TRUE(app_.connect.versions_info.has_value()) << app_.connect.connect_status;
  EXPECT_NE(app_.connect.versions_info->value("current", json()), "from the first");
  ASSERT_TRUE(frames_until_known());
  EXPECT_EQ(app_.connect.health.online, panel::AgentOnline::Online);
  // A reconnection starts the page over: state unknown, a check at once, no cached replies.
  app_.connect.relay_error = "old";
  panel::reconnect_agent(app_);
  EXPECT_EQ(app_.connect.health.online, panel::AgentOnline::Unknown);
  EXPECT_FALSE(app_.connect.health.last_check.has_value());
  EXPECT_FALSE(app_.connect.versions_info.has_value());
  EXPECT_TRUE(app_.connect.relay_error.empty());

  // The first server going away changes nothing: the page asks the second.
  EXPECT_EQ(interrupt().first, 0);
  app_.connect.health.last_check.reset();
  ASSERT_TRUE(frames_until_known());
  EXPECT_EQ(app_.connect.health.online, panel::AgentOnline::Online);
  ASSERT_TRUE(second->send_signal(SIGINT));
  EXPECT_TRUE(second->wait(std::chrono::seconds(60)));
}

TEST_F(PanelConnectPage, StopsADetachedServerAndOpensTheLogsThroughTheDesktop) {
  const ScopedEnv data("ZELT_DATA_DIR", data_dir().string());
  EXPECT_EQ(interrupt().first, 0);
  const std::uint16_t detached = free_loopback_port();
  const RunResult started = run({"serve", "--detach", "--bind", "127.0.0.1:" + std::to_string(detached)});
  ASSERT_EQ(started.exit_code, 0) << started.err;
  ASSERT_TRUE(answers(base(detached)));
  app_.settings.agent_port = detached;
  app_.client = panel::agent_client_from_settings(app_.settings);

  ASSERT_TRUE(frames_until_known());
  ASSERT_EQ(app_.connect.health.online, panel::AgentOnline::Online);
  ASSERT_TRUE(click("stop_serve"));
  EXPECT_EQ(app_.connect.connect_status, text("agent-config-serve-stopped"));
  EXPECT_FALSE(get(base(detached) + "/health").has_value());
  // The stop forgot the health state: the page asks again at once and finds the agent gone.
  ASSERT_TRUE(frames_until_known());
  EXPECT_EQ(app_.connect.health.online, panel::AgentOnline::Offline);
  ASSERT_TRUE(click("stop_serve"));
  EXPECT_EQ(app_.connect.connect_status, text("agent-config-serve-not-running"));

  // The desktop's opener is a recording one, first on PATH.
  const RecordingOpener opener(data_dir());

  const fs::path service_log = log::main_log_path();
  std::error_code ec;
  fs::remove(service_log, ec);
  ASSERT_TRUE(click("open_service_log"));
  EXPECT_EQ(app_.connect.connect_status, "日志文件不存在: " + service_log.string());
  fs::create_directories(service_log.parent_path());
  std::ofstream(service_log) << "a line\n";
  app_.connect.connect_status = "before";
  ASSERT_TRUE(click("open_service_log"));
  ASSERT_TRUE(click("open_log_dir"));
  EXPECT_EQ(app_.connect.connect_status, "before");
  ASSERT_TRUE(eventually([&] { return opener.opened().find('\n', opener.opened().find('\n') + 1) != std::string::npos; }));
  EXPECT_EQ(opener.opened(), service_log.string() + "\n" + log::log_dir().string() + "\n");
}

}  // namespace
}  // namespace zelt::testing
