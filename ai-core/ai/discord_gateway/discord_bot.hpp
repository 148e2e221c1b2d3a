// The Discord bot thread: its own runtime (an event loop on a few threads and the blocking workers
// of the message tasks), then gateway sessions one after another for the life of the process, each
// end logged at WARN "Gateway 断开: {}，5s 后重连" and followed by the same 5-second pause, never a
// longer one. The thread `remote::start_discord_bot` starts runs it (installed at program start).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "ai/discord_gateway/gateway_session.hpp"
#include "base/channel.hpp"

namespace zelt::discord_gateway {

inline constexpr std::chrono::seconds kGatewayReconnectPause{5};

struct DiscordBotOptions {
  std::chrono::milliseconds reconnect_pause = kGatewayReconnectPause;
  // Closing it ends the thread at the next pause (a session runs to its end first); none: never.
  std::shared_ptr<base::Channel<int>> stop;
  // The sessions' options; an empty address is discord_gateway_url(), an empty message starter
  // runs handle_discord_message on the runtime's blocking workers.
  GatewaySessionOptions session;
};

// The thread body: logs at ERROR "初始化异步运行时失败: {}" and returns when the runtime cannot be
// built; otherwise runs sessions until `options.stop` is closed (forever without one).
void run_discord_bot_thread(std::string bot_token, DiscordBotOptions options);
// The program's: forever, with the real pause and Discord's gateway.
void run_discord_bot_thread(std::string bot_token);

}  // namespace zelt::discord_gateway
