// The gateway's JSON payloads as the bot reads and writes them: what one received text frame asks
// of the session (a sequence number to record, a message to hand on, a new heartbeat period and an
// identification, or the end of the session), and the IDENTIFY and HEARTBEAT frames it sends.
// Pure functions; any thread. The bot token goes only into the IDENTIFY frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zelt::discord_gateway {

// The heartbeat period before HELLO names one, and the shortest one HELLO may set.
inline constexpr std::chrono::milliseconds kDefaultHeartbeatPeriod{41250};
inline constexpr std::chrono::milliseconds kShortestHeartbeatPeriod{1000};
// GUILDS, GUILD_MESSAGES, DIRECT_MESSAGES and MESSAGE_CONTENT.
inline constexpr std::uint32_t kGatewayIntents = 37377;

inline constexpr std::string_view kGatewayReconnectAsked = "Discord 要求重连";

// What the session does with one received payload, after recording `sequence` when it is set.
struct GatewayPayloadAction {
  enum class Kind {
    Ignore,         // no `op`, an unknown or ignored opcode, any event but MESSAGE_CREATE
    MessageCreated, // op 0 "MESSAGE_CREATE" with `d`: `message` holds the event data
    Hello,          // op 10: `period` is the new heartbeat period; identify next
    Reconnect,      // op 7 or 9: the session ends with kGatewayReconnectAsked
  };
  Kind kind = Kind::Ignore;
  std::optional<std::uint64_t> sequence;  // `s` when it is an unsigned integer
  std::chrono::milliseconds period = kDefaultHeartbeatPeriod;
  std::shared_ptr<const nlohmann::json> message;
};

// The action of a parsed payload. A value that is not an object (an array, a number) is ignored.
GatewayPayloadAction read_gateway_payload(const nlohmann::json& payload);

// HELLO's period: `/d/heartbeat_interval` in milliseconds when it is an unsigned integer, raised to
// kShortestHeartbeatPeriod; kDefaultHeartbeatPeriod when it is missing or anything else.
std::chrono::milliseconds hello_heartbeat_period(const nlohmann::json& hello);

// The IDENTIFY frame: compact JSON, keys in ascending order, the token as "Bot {token}".
std::string identify_frame(std::string_view bot_token);

// The HEARTBEAT frame: `d` the last sequence number, or null while it is 0.
std::string heartbeat_frame(std::uint64_t last_sequence);

}  // namespace zelt::discord_gateway
