#include "agent/panel/config_ui/channels_page.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/panel/app/page_host.hpp"
#include "agent/panel/app/panel_settings.hpp"
#include "agent/panel/testing/headless_ui.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::panel {
namespace {

using namespace std::chrono_literals;
using http::testing::ScriptedResponse;
using nlohmann::json;

// The page in headless frames against a scripted agent, the clock the test's own.
class ChannelsPageFrames : public ::testing::Test {
 protected:
  ChannelsPageFrames() {
    settings_.agent_port = agent_.port();
    client_ = agent_client_from_settings(settings_);
    state_.clock = [this] { return now_; };
  }
  void frame() {
    ui_.frame([this] {
      ConfigPageContext context{client_, doc_, settings_, status_, selected_, test_result_, true};
      draw_channels_page(context, state_);
    });
  }
  std::size_t fetches() const {
    std::size_t n = 0;
    for (const auto& r : agent_.requests())
      if (r.target == "/api/channels/action" && json::parse(r.body)["id"] == "pairing_pending") ++n;
    return n;
  }

  http::testing::ScriptedHttpServer agent_;
  testing::HeadlessUi ui_;
  PanelSettings settings_;
  AgentClient client_;
  ChannelsPageState state_;
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point{} + 1h;
  json doc_ = json::object();
  std::string status_, test_result_;
  std::size_t selected_ = 0;
};

TEST_F(ChannelsPageFrames, AFailedFetchIsRepeatedThreeSecondsLaterAtTheEarliest) {
  agent_.push_for_target("/api/channels/action", ScriptedResponse::json(500, "{}"));
  agent_.push_for_target("/api/channels/action", ScriptedResponse::json(500, "{}"));
  agent_.answer_target("/api/channels/action", ScriptedResponse::json(200, R"({"ok":true,"result":{"pending":["a"]}})"));
  frame();
  EXPECT_EQ(fetches(), 1u);
  EXPECT_FALSE(state_.pairing_snapshot);
  EXPECT_FALSE(state_.pairing_message.empty());
  now_ += 2999ms;
  frame();
  frame();
  EXPECT_EQ(fetches(), 1u);
  now_ += 1ms;
  frame();
  EXPECT_EQ(fetches(), 2u);
  now_ += 3s;
  frame();
  EXPECT_EQ(fetches(), 3u);
  ASSERT_TRUE(state_.pairing_snapshot);
  // A fetched snapshot is kept: no request on later frames.
  now_ += 10s;
  frame();
  EXPECT_EQ(fetches(), 3u);
  // An action fetches again on the next frame, whatever the clock.
  state_.last_failed_fetch = now_;
  state_.forget_agent();
  frame();
  EXPECT_EQ(fetches(), 4u);
}

TEST_F(ChannelsPageFrames, TheSnapshotsListsTakeOnlyTexts) {
  state_.pairing_snapshot = json{{"pending", {"telegram:1", 5}}, {"approved", json::array()}};
  frame();
  EXPECT_NE(ui_.find("telegram:1"), nullptr);
  EXPECT_NE(ui_.find("pairing_pending_0"), nullptr);
  EXPECT_EQ(ui_.find("pairing_pending_1"), nullptr);
  EXPECT_EQ(ui_.find("pairing_approved_0"), nullptr);
  EXPECT_NE(ui_.find(localized_text(true, "agent-config-channels-approved")), nullptr);
  // A group whose member is not an array shows only its label.
  state_.pairing_snapshot = json{{"pending", "x"}};
  frame();
  EXPECT_NE(ui_.find(localized_text(true, "agent-config-channels-pending")), nullptr);
  EXPECT_EQ(ui_.find("pairing_pending_0"), nullptr);
  EXPECT_EQ(fetches(), 0u);
}

}  // namespace
}  // namespace zelt::panel
