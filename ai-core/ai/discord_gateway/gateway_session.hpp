// One Discord gateway session, from the connection to its end: the WebSocket (TLS for "wss"),
// IDENTIFY after every HELLO, heartbeats on the period HELLO set (41,250 ms before), pongs for
// pings, and one message task per MESSAGE_CREATE, started and forgotten. A session never resumes
// and never ends well: it returns the text that says why it ended. Nothing survives it; the next
// session connects afresh and starts again at sequence 0.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/discord_gateway/discord_runtime.hpp"

namespace zelt::discord_gateway {

inline constexpr std::string_view kGatewayConnectFailed = "连接 Gateway 失败: ";
inline constexpr std::string_view kGatewayStreamEnded = "Gateway 流结束";
inline constexpr std::string_view kGatewayClosed = "Gateway 关闭连接";
inline constexpr std::string_view kGatewayIdentifySent = "Gateway IDENTIFY 已发送";
// Gateway protocol version 10 with JSON payloads, after the gateway's address.
inline constexpr std::string_view kGatewayPathAndQuery = "/?v=10&encoding=json";

// The gateway's address: `ZELT_DISCORD_GATEWAY_URL` or Discord's, followed by kGatewayPathAndQuery.
std::string discord_gateway_url();

// Starts the task of one created message with owned copies of the token and of the event data.
using MessageTaskStarter = std::function<void(std::string bot_token, std::shared_ptr<const nlohmann::json> message)>;
// How long to wait for a heartbeat due after `period`; the real clock waits the period itself.
using HeartbeatWait = std::function<std::chrono::nanoseconds(std::chrono::milliseconds period)>;

struct GatewaySessionOptions {
  std::string url;  // "ws://" or "wss://" with host, optional port, path and query
  MessageTaskStarter start_message_task;
  HeartbeatWait heartbeat_wait;  // empty: the period itself
};

// Runs one session on `runtime`'s loop and blocks the calling thread (not one of the loop's) until
// it ends; returns the end's text: "连接 Gateway 失败: {}" when the connection, TLS or the
// WebSocket handshake failed, "Gateway 流结束", "Gateway 关闭连接" for a Close frame, "Discord
// 要求重连" for opcodes 7 and 9, or the read, send or JSON error's own text. The token never
// reaches a text or a log line.
std::string run_discord_gateway(DiscordRuntime& runtime, std::string_view bot_token,
                                const GatewaySessionOptions& options);

}  // namespace zelt::discord_gateway
