// What one received gateway payload asks of the session, HELLO's heartbeat period, and the exact
// IDENTIFY and HEARTBEAT frames.
#include "ai/discord_gateway/gateway_payloads.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelt::discord_gateway {
namespace {

using nlohmann::json;
using Kind = GatewayPayloadAction::Kind;
using std::chrono::milliseconds;

TEST(GatewayPayloads, HelloSetsThePeriodOnlyFromAnUnsignedIntervalAndNeverUnderOneSecond) {
  const struct {
    const char* hello;
    milliseconds period;
  } cases[] = {
      {R"({"op":10,"d":{"heartbeat_interval":500}})", milliseconds(1000)},
      {R"({"op":10,"d":{"heartbeat_interval":0}})", milliseconds(1000)},
      {R"({"op":10,"d":{"heartbeat_interval":1000}})", milliseconds(1000)},
      {R"({"op":10,"d":{"heartbeat_interval":1001}})", milliseconds(1001)},
      {R"({"op":10,"d":{"heartbeat_interval":45000}})", milliseconds(45000)},
      {R"({"op":10})", milliseconds(41250)},
      {R"({"op":10,"d":null})", milliseconds(41250)},
      {R"({"op":10,"d":{}})", milliseconds(41250)},
      {R"({"op":10,"d":{"heartbeat_interval":-5}})", milliseconds(41250)},
      {R"({"op":10,"d":{"heartbeat_interval":45000.5}})", milliseconds(41250)},
      {R"({"op":10,"d":{"heartbeat_interval":"45000"}})", milliseconds(41250)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hello);
    const GatewayPayloadAction action = read_gateway_payload(json::parse(c.hello));
    EXPECT_EQ(action.kind, Kind::Hello);
    EXPECT_EQ(action.period, c.period);
  }
}

TEST(GatewayPayloads, EachPayloadIsReadByItsOpcodeAndEverySequenceNumberIsTaken) {
  const struct {
    const char* payload;
    Kind kind;
    std::optional<std::uint64_t> sequence;
  } cases[] = {
      {R"({"op":0,"s":42,"t":"MESSAGE_CREATE","d":{"id":"1"}})", Kind::MessageCreated, 42},
      {R"({"op":0,"s":43,"t":"MESSAGE_CREATE"})", Kind::Ignore, 43},  // no `d`: no task
      {R"({"op":0,"s":1,"t":"READY","d":{"session_id":"x"}})", Kind::Ignore, 1},
      {R"({"op":0,"s":2,"t":"message_create","d":{}})", Kind::Ignore, 2},
      {R"({"op":1,"d":null})", Kind::Ignore, std::nullopt},  // a heartbeat request gets no answer
      {R"({"op":11})", Kind::Ignore, std::nullopt},
      {R"({"op":7,"d":null})", Kind::Reconnect, std::nullopt},
      {R"({"op":9,"d":true})", Kind::Reconnect, std::nullopt},
      {R"({"op":99,"s":5})", Kind::Ignore, 5},
      {R"({"op":"10","s":6})", Kind::Ignore, 6},  // not an unsigned opcode: unknown
      {R"({"op":-1})", Kind::Ignore, std::nullopt},
      {R"({"s":7,"t":"MESSAGE_CREATE","d":{}})", Kind::Ignore, 7},  // no `op`, but `s` counts
      {R"({"op":0,"s":null,"t":"READY","d":{}})", Kind::Ignore, std::nullopt},
      {R"({"op":0,"s":-3,"t":"READY","d":{}})", Kind::Ignore, std::nullopt},
      {R"([{"op":10}])", Kind::Ignore, std::nullopt},
      {R"(42)", Kind::Ignore, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    const GatewayPayloadAction action = read_gateway_payload(json::parse(c.payload));
    EXPECT_EQ(action.kind, c.kind);
    EXPECT_EQ(action.sequence, c.sequence);
    EXPECT_EQ(action.message != nullptr, c.kind == Kind::MessageCreated);
  }
  EXPECT_EQ(*read_gateway_payload(json::parse(R"({"op":0,"t":"MESSAGE_CREATE","d":{"id":"9"}})")).message,
            json({{"id", "9"}}));
}

TEST(GatewayPayloads, FramesAreCompactWithTheirKeysInAscendingOrder) {
  EXPECT_EQ(identify_frame("abc.def"),
            R"({"d":{"intents":37377,"properties":{"browser":"zelt-agent","device":"zelt-agent","os":"linux"},)"
            R"("token":"Bot abc.def"},"op":2})");
  EXPECT_EQ(heartbeat_frame(0), R"({"d":null,"op":1})");
  EXPECT_EQ(heartbeat_frame(42), R"({"d":42,"op":1})");
  EXPECT_EQ(heartbeat_frame(18446744073709551615ull), R"({"d":18446744073709551615,"op":1})");
}

}  // namespace
}  // namespace zelt::discord_gateway
