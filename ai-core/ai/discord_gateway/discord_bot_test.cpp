// The bot thread against a scripted gateway: every end of a session is logged and followed by a
// fresh connection that identifies anew (the pause injected as none), until the thread is stopped.
#include "ai/discord_gateway/discord_bot.hpp"

#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/discord_gateway/gateway_payloads.hpp"
#include "ai/discord_gateway/testing/scripted_gateway.hpp"
#include "ai/remote/testing/bot_testing.hpp"

namespace zelt::discord_gateway {
namespace {

using namespace std::chrono_literals;

// The next IDENTIFY on connection `index`, heartbeats skipped; null when none came.
nlohmann::json discord_bot_identify(testing::ScriptedGateway& gateway, std::size_t index) {
  for (;;) {
    const auto frame = gateway.next_frame(index);
    if (!frame || frame->kind == testing::GatewayFrame::Kind::Closed) return nullptr;
    if (frame->kind != testing::GatewayFrame::Kind::Text) continue;
    nlohmann::json payload = nlohmann::json::parse(frame->payload);
    if (payload["op"] == 2) return payload;
  }
}

TEST(DiscordBot, EverySessionEndIsLoggedAndTheNextConnectionIdentifiesAfresh) {
  testing::ScriptedGateway gateway;
  DiscordBotOptions options;
  options.reconnect_pause = 0ms;
  options.stop = std::make_shared<base::Channel<int>>();
  options.session.url = gateway.url() + "/?v=10&encoding=json";
  options.session.heartbeat_wait = [](std::chrono::milliseconds) { return std::chrono::hours(1); };
  options.session.start_message_task = [](std::string, std::shared_ptr<const nlohmann::json>) {};
  const std::size_t asked = remote::testing::bot_log_count("Gateway 断开: Discord 要求重连，5s 后重连");
  const std::size_t closed = remote::testing::bot_log_count("Gateway 断开: Gateway 关闭连接，5s 后重连");
  auto thread = std::async(std::launch::async, [&] { run_discord_bot_thread("b0t", options); });

  ASSERT_TRUE(gateway.wait_connections(1));
  gateway.send_text(0, R"({"op":0,"s":9,"t":"READY","d":{}})");
  gateway.send_text(0, R"({"op":10,"d":{"heartbeat_interval":45000}})");
  EXPECT_EQ(discord_bot_identify(gateway, 0), nlohmann::json::parse(identify_frame("b0t")));
  // An invalid session whose `d` allows resuming still ends it; the next one identifies afresh.
  gateway.send_text(0, R"({"op":9,"d":true})");
  ASSERT_TRUE(gateway.wait_connections(2));
  gateway.send_text(1, R"({"op":10,"d":{"heartbeat_interval":45000}})");
  EXPECT_EQ(discord_bot_identify(gateway, 1), nlohmann::json::parse(identify_frame("b0t")));
  EXPECT_EQ(remote::testing::bot_log_count("Gateway 断开: Discord 要求重连，5s 后重连"), asked + 1);

  options.stop->close();
  gateway.send_close(1, 4000);
  ASSERT_EQ(thread.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(remote::testing::bot_log_count("Gateway 断开: Gateway 关闭连接，5s 后重连"), closed + 1);
  EXPECT_EQ(gateway.connection_count(), 2u) << "a stopped thread does not connect again";
}

}  // namespace
}  // namespace zelt::discord_gateway
