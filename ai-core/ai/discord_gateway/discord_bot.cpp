#include "ai/discord_gateway/discord_bot.hpp"

#include <exception>
#include <optional>
#include <utility>

#include "ai/discord_gateway/discord_message.hpp"
#include "log/log.hpp"

namespace zelt::discord_gateway {

void run_discord_bot_thread(std::string bot_token, DiscordBotOptions options) {
  constexpr std::string_view kTarget = "discord";
  std::optional<DiscordRuntime> runtime;
  try {
    runtime.emplace();
  } catch (const std::exception& e) {
    log::error(kTarget, std::string("初始化异步运行时失败: ") + e.what());
    return;
  }
  if (!options.session.start_message_task)
    options.session.start_message_task = [&runtime](std::string token, std::shared_ptr<const nlohmann::json> message) {
      runtime->spawn_blocking([token = std::move(token), message = std::move(message)]() mutable {
        handle_discord_message(std::move(token), std::move(message));
      });
    };
  const auto stop = options.stop ? options.stop : std::make_shared<base::Channel<int>>();
  for (;;) {
    const std::string why = run_discord_gateway(*runtime, bot_token, options.session);
    log::warn(kTarget, "Gateway 断开: " + why + "，5s 后重连");
    const auto stopped = stop->receive_for(options.reconnect_pause);
    if (!stopped && stopped.error() == base::ReceiveError::Closed) return;
  }
}

void run_discord_bot_thread(std::string bot_token) { run_discord_bot_thread(std::move(bot_token), DiscordBotOptions{}); }

}  // namespace zelt::discord_gateway
