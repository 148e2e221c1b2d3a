#include "agent/core/usage_heartbeat.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/core/update/update_build_settings.hpp"
#include "agent/core/update/update_test_support.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::core {
namespace {

using http::testing::Pause;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;

class UsageHeartbeat : public testing::UpdateTest {
 protected:
  ScriptedHttpServer server;
  zelt::testing::ScopedEnv endpoint_{"PELORA_TELEMETRY_URL", " " + server.url("/api/telemetry") + " "};

  nlohmann::json body(std::size_t i) { return nlohmann::json::parse(server.requests().at(i).body); }
  bool profile_sent() { return load_update_settings().telemetry_profile_sent; }
};

TEST_F(UsageHeartbeat, SendsTheProfileFirstAndThenHeartbeats) {
  server.push(ScriptedResponse::json(200, R"({"ok":true})"));
  server.push(ScriptedResponse::text(200, ""));
  int sleeps = 0;
  heartbeat_loop("1.0.20", [&](std::chrono::seconds interval) {
    EXPECT_EQ(interval, std::chrono::seconds(21600));
    return ++sleeps < 2;
  });
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto& first = requests[0];
  EXPECT_EQ(first.method, "POST");
  EXPECT_EQ(first.target, "/api/telemetry");
  EXPECT_EQ(first.header("Content-Type"), "application/json");
  const std::string id = load_update_settings().install_id;
  EXPECT_EQ(first.body, R"({"arch":")" + std::string(client_arch()) + R"(","channel":"stable","event":"profile",)"
                        R"("install_id":")" + id + R"(","os":"linux","product":"zelt-agent","version":"1.0.20"})");
  EXPECT_EQ(requests[1].body,
            R"({"event":"heartbeat","install_id":")" + id + R"(","product":"zelt-agent","version":"1.0.20"})");
  EXPECT_TRUE(profile_sent());
}

TEST_F(UsageHeartbeat, AProfileAnsweredWithOkFalseIsSentAgain) {
  server.push(ScriptedResponse::json(200, R"({"ok":false})"));
  server.push(ScriptedResponse::text(200, "not json"));
  ASSERT_TRUE(send_update_heartbeat("1", true));
  EXPECT_FALSE(profile_sent());
  ASSERT_TRUE(send_update_heartbeat("1", true));
  EXPECT_EQ(body(1)["event"], "profile");
  EXPECT_TRUE(profile_sent());
}

TEST_F(UsageHeartbeat, NeedProfileResendsTheProfileOnce) {
  UpdateSettings s = load_update_settings();
  s.telemetry_profile_sent = true;
  ASSERT_TRUE(save_update_settings(s));
  server.push(ScriptedResponse::json(200, R"({"need_profile":true})"));
  server.push(ScriptedResponse::json(200, R"({"need_profile":true,"ok":false})"));
  ASSERT_TRUE(send_update_heartbeat("1", true));
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(body(0)["event"], "heartbeat");
  EXPECT_EQ(body(1)["event"], "profile");
  EXPECT_EQ(body(1)["os"], "linux");
  EXPECT_FALSE(profile_sent());

  // need_profile as text is no request for one.
  s = load_update_settings();
  s.telemetry_profile_sent = true;
  ASSERT_TRUE(save_update_settings(s));
  server.push(ScriptedResponse::json(200, R"({"need_profile":"true"})"));
  ASSERT_TRUE(send_update_heartbeat("1", true));
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_TRUE(profile_sent());
}

TEST_F(UsageHeartbeat, SwitchedOffByTheEnvironmentOrTheSetting) {
  const struct {
    const char* value;
    bool disables;
  } cases[] = {{" YES ", true}, {"1", true}, {"True", true}, {"on", false}, {"0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    zelt::testing::ScopedEnv off("PELORA_TELEMETRY_DISABLED", c.value);
    const std::size_t before = server.requests().size();
    if (!c.disables) server.push(ScriptedResponse::json(200, R"({"ok":false})"));
    ASSERT_TRUE(send_update_heartbeat("1", true));
    EXPECT_EQ(server.requests().size(), before + (c.disables ? 0 : 1));
  }

  UpdateSettings s = load_update_settings();
  s.telemetry_enabled = false;
  ASSERT_TRUE(save_update_settings(s));
  const auto before = std::filesystem::last_write_time(update_settings_path());
  const std::size_t requests = server.requests().size();
  ASSERT_TRUE(send_update_heartbeat("1", true));
  EXPECT_EQ(server.requests().size(), requests);
  EXPECT_EQ(std::filesystem::last_write_time(update_settings_path()), before);
}

TEST_F(UsageHeartbeat, AnErrorStatusOrAStallChangesNothing) {
  server.push(ScriptedResponse::json(404, R"({"ok":true})"));
  const auto not_found = send_update_heartbeat("1", true);
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error().message, "telemetry HTTP 404 Not Found");
  EXPECT_FALSE(profile_sent());

  ScriptedResponse stalled = ScriptedResponse::json(200, R"({"ok":true})");
  stalled.before_head = {Pause{std::chrono::milliseconds(2000)}};
  server.push(stalled);
  const auto timed_out = send_update_heartbeat("1", true, std::chrono::milliseconds(200));
  ASSERT_FALSE(timed_out);
  EXPECT_FALSE(profile_sent());
}

TEST_F(UsageHeartbeat, WithoutAnEndpointNothingIsSent) {
  zelt::testing::ScopedEnv blank("PELORA_TELEMETRY_URL", "   ");
  // This build names no usage host, so a blank override leaves nowhere to report to.
  EXPECT_EQ(heartbeat_endpoint(), "");
  ASSERT_TRUE(send_update_heartbeat("1", true));
  EXPECT_EQ(server.connection_count(), 0u);
}

}  // namespace
}  // namespace zelt::core
