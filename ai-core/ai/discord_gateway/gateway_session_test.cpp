// One gateway session against a scripted loopback WebSocket gateway: the handshake's target,
// IDENTIFY after every HELLO, the heartbeat periods and the sequence numbers the heartbeats carry,
// one message task per MESSAGE_CREATE, pongs, and every way a session ends. Heartbeat waits are
// injected: a long one where no heartbeat may come, a short one where heartbeats are read.
#include "ai/discord_gateway/gateway_session.hpp"

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/discord_gateway/gateway_payloads.hpp"
#include "ai/discord_gateway/testing/scripted_gateway.hpp"
#include "ai/remote/testing/bot_testing.hpp"
#include "base/channel.hpp"
#include "base/http/testing/closed_port.hpp"

namespace zelt::discord_gateway {
namespace {

using nlohmann::json;
using testing::GatewayFrame;
using namespace std::chrono_literals;

constexpr const char* kSessionToken = "tok.EN";
constexpr std::chrono::nanoseconds kNoBeat = std::chrono::hours(1);
constexpr std::chrono::nanoseconds kQuickBeat = std::chrono::milliseconds(5);

// Whether the log holds at least `count` lines with `text` within a while.
bool gateway_session_log_reaches(std::string_view text, std::size_t count) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (remote::testing::bot_log_count(text) < count) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class GatewaySessionTest : public ::testing::Test {
 protected:
  ~GatewaySessionTest() override {
    if (ended_.valid()) {
      gateway_.send_close(0, 1000);
      (void)ended_.wait_for(20s);
    }
  }

  // Starts the session against `url` (the gateway's by default) and waits for its connection.
  void start(std::string url = {}) {
    GatewaySessionOptions options;
    options.url = url.empty() ? gateway_.url() + std::string(kGatewayPathAndQuery) : url;
    options.start_message_task = [this](std::string token, std::shared_ptr<const json> message) {
      tasks_->send({std::move(token), *message});
    };
    options.heartbeat_wait = [this](std::chrono::milliseconds period) {
      periods_->send(period);
      return std::chrono::nanoseconds(beat_.load());
    };
    ended_ = std::async(std::launch::async, [this, options] { return run_discord_gateway(runtime_, kSessionToken, options); });
    if (url.empty()) {
      ASSERT_TRUE(gateway_.wait_connections(1));
    }
  }
  std::string end() {
    EXPECT_EQ(ended_.wait_for(20s), std::future_status::ready);
    return ended_.get();
  }
  // The next text frame of connection `index` as JSON, pongs skipped; null when none came.
  json next_json(std::size_t index = 0) {
    for (;;) {
      const std::optional<GatewayFrame> frame = gateway_.next_frame(index);
      if (!frame || frame->kind == GatewayFrame::Kind::Closed) return nullptr;
      if (frame->kind == GatewayFrame::Kind::Text) return json::parse(frame->payload);
    }
  }
  // Reads text frames until IDENTIFY; the heartbeats read on the way are dropped.
  void expect_identify() {
    for (;;) {
      const json frame = next_json();
      ASSERT_FALSE(frame.is_null()) << "no IDENTIFY";
      if (frame["op"] == 2) return;
    }
  }
  std::chrono::milliseconds next_period() {
    auto period = periods_->receive_for(20s);
    return period ? *period : std::chrono::milliseconds(-1);
  }

  void beat(std::chrono::nanoseconds wait) { beat_.store(wait.count()); }

  DiscordRuntime runtime_;
  testing::ScriptedGateway gateway_;
  std::atomic<std::int64_t> beat_{kNoBeat.count()};
  std::shared_ptr<base::Channel<std::pair<std::string, json>>> tasks_ =
      std::make_shared<base::Channel<std::pair<std::string, json>>>();
  std::shared_ptr<base::Channel<std::chrono::milliseconds>> periods_ =
      std::make_shared<base::Channel<std::chrono::milliseconds>>();
  std::future<std::string> ended_;
};

TEST_F(GatewaySessionTest, EveryHelloSetsThePeriodAndIdentifiesAndNothingElseAnswers) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(gateway_.handshake_target(0), "/?v=10&encoding=json");
  EXPECT_EQ(next_period(), 41250ms) << "the first period, before HELLO";
  const std::size_t identified = remote::testing::bot_log_count("Gateway IDENTIFY 已发送");

  // A heartbeat request, an acknowledgement, READY and an unknown opcode get no frame back: the
  // next frame the gateway sees is the IDENTIFY of HELLO.
  for (const char* quiet : {R"({"op":1,"d":null})", R"({"op":11})", R"({"op":0,"s":1,"t":"READY","d":{}})",
                            R"({"op":42})"})
    gateway_.send_text(0, quiet);
  gateway_.send_binary(0, R"({"op":10,"d":{"heartbeat_interval":1}})");  // binary frames are ignored
  gateway_.send_text(0, R"({"op":10,"d":{"heartbeat_interval":45000}})");
  EXPECT_EQ(next_json(), json::parse(identify_frame(kSessionToken)));
  EXPECT_EQ(next_period(), 45000ms);

  // A second HELLO replaces the timer and identifies again.
  gateway_.send_text(0, R"({"op":10,"d":{"heartbeat_interval":500}})");
  EXPECT_EQ(next_json(), json::parse(identify_frame(kSessionToken)));
  EXPECT_EQ(next_period(), 1000ms);
  // The line is logged once its frame went out, which the gateway may see first (the log folds
  // the second, a repeat, into a later summary).
  EXPECT_TRUE(gateway_session_log_reaches("Gateway IDENTIFY 已发送", identified + 1));
  EXPECT_FALSE(tasks_->receive_for(0ms));
}

TEST_F(GatewaySessionTest, HeartbeatsCarryTheLastSequenceNumberSeen) {
  beat(kQuickBeat);
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(next_json(), json::parse(R"({"op":1,"d":null})")) << "no sequence number yet, and no HELLO";

  // Each HELLO's IDENTIFY is sent after the payloads before it were read, so the heartbeats after
  // it carry what they recorded.
  const struct {
    const char* payloads;
    json sequence;
  } stages[] = {
      {R"([{"op":0,"s":42,"t":"READY","d":{}}])", 42},
      {R"([{"op":11,"s":null},{"op":0,"t":"GUILD_CREATE","d":{}}])", 42},  // `s` null or missing keeps it
      {R"([{"s":43,"d":{}}])", 43},                                       // no `op`: ignored, `s` counted
      {R"([{"op":0,"s":-1,"t":"READY","d":{}},[1,2]])", 43},
  };
  for (const auto& stage : stages) {
    SCOPED_TRACE(stage.payloads);
    for (const json& payload : json::parse(stage.payloads)) gateway_.send_text(0, payload.dump());
    gateway_.send_text(0, R"({"op":10,"d":{"heartbeat_interval":1000}})");
    ASSERT_NO_FATAL_FAILURE(expect_identify());
    const json heartbeat = next_json();
    EXPECT_EQ(heartbeat["op"], 1);
    EXPECT_EQ(heartbeat["d"], stage.sequence);
  }
}

TEST_F(GatewaySessionTest, EachCreatedMessageStartsOneTaskWithTheTokenAndItsData) {
  ASSERT_NO_FATAL_FAILURE(start());
  gateway_.send_text(0, R"({"op":0,"s":3,"t":"MESSAGE_CREATE","d":{"id":"m1","content":"hi"}})");
  gateway_.send_text(0, R"({"op":0,"s":4,"t":"MESSAGE_CREATE"})");
  gateway_.send_text(0, R"({"op":0,"s":5,"t":"MESSAGE_UPDATE","d":{"id":"m1"}})");
  gateway_.send_text(0, R"({"op":0,"s":6,"t":"MESSAGE_CREATE","d":{"id":"m2"}})");
  gateway_.send_text(0, R"({"op":10,"d":{"heartbeat_interval":45000}})");
  ASSERT_NO_FATAL_FAILURE(expect_identify());
  auto first = tasks_->receive_for(0ms);
  auto second = tasks_->receive_for(0ms);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->first, kSessionToken);
  EXPECT_EQ(first->second, json::parse(R"({"id":"m1","content":"hi"})"));
  EXPECT_EQ(second->second, json::parse(R"({"id":"m2"})"));
  EXPECT_FALSE(tasks_->receive_for(0ms));
}

TEST_F(GatewaySessionTest, APingIsAnsweredWithItsOwnPayload) {
  ASSERT_NO_FATAL_FAILURE(start());
  gateway_.send_ping(0, "abc");
  std::vector<std::string> pongs;
  // The WebSocket layer answers the ping as well: two pongs, both with the ping's bytes.
  while (pongs.size() < 2) {
    const std::optional<GatewayFrame> frame = gateway_.next_frame(0);
    ASSERT_TRUE(frame && frame->kind != GatewayFrame::Kind::Closed);
    if (frame->kind == GatewayFrame::Kind::Pong) pongs.push_back(frame->payload);
  }
  EXPECT_EQ(pongs, (std::vector<std::string>{"abc", "abc"}));
}

// How each session ends; `script` runs on a connected session.
TEST_F(GatewaySessionTest, EveryEndIsItsText) {
  const struct {
    const char* name;
    std::function<void(testing::ScriptedGateway&)> script;
    std::string end;
  } cases[] = {
      {"close 1000", [](testing::ScriptedGateway& g) { g.send_close(0, 1000); }, "Gateway 关闭连接"},
      {"close 4004", [](testing::ScriptedGateway& g) { g.send_close(0, 4004); }, "Gateway 关闭连接"},
      {"reconnect", [](testing::ScriptedGateway& g) { g.send_text(0, R"({"op":7,"d":null})"); }, "Discord 要求重连"},
      {"invalid session", [](testing::ScriptedGateway& g) { g.send_text(0, R"({"op":9,"d":true})"); },
       "Discord 要求重连"},
      {"not JSON", [](testing::ScriptedGateway& g) { g.send_text(0, "hello?"); },
       "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
       "invalid literal; last read: 'h'"},
      {"cut", [](testing::ScriptedGateway& g) { g.cut(0); }, "Gateway 流结束"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedGateway gateway;
    GatewaySessionOptions options;
    options.url = gateway.url() + "/?v=10";
    options.heartbeat_wait = [](std::chrono::milliseconds) { return kNoBeat; };
    auto ended = std::async(std::launch::async, [&] { return run_discord_gateway(runtime_, kSessionToken, options); });
    ASSERT_TRUE(gateway.wait_connections(1));
    c.script(gateway);
    ASSERT_EQ(ended.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(ended.get(), c.end);
  }
}

TEST_F(GatewaySessionTest, AConnectionThatCannotBeMadeEndsTheSessionAtOnce) {
  const std::string refused = "ws://127.0.0.1:" + std::to_string(http::testing::closed_loopback_port());
  ASSERT_NO_FATAL_FAILURE(start(refused));
  EXPECT_EQ(end(), "连接 Gateway 失败: Connection refused");
  ASSERT_NO_FATAL_FAILURE(start("http://127.0.0.1:1/"));
  EXPECT_EQ(end(), "连接 Gateway 失败: unsupported scheme http");
}

}  // namespace
}  // namespace zelt::discord_gateway
