// The delivery of task notifications from the outbox: one entry as a Telegram bot message, a
// Discord bot message to a text channel, or an e-mail over SMTP. Keeps no state and never retries
// (the outbox decides about the next attempt); each HTTP delivery has its own client with a
// 30-second bound. The status bar and the log need no delivery. Runs on the outbox worker's thread.
#pragma once

#include <chrono>
#include <cstddef>

#include "ai/config/ai_config.hpp"
#include "ai/tasks/notification_entry.hpp"
#include "base/error.hpp"

namespace zelt::remote {

inline constexpr std::chrono::seconds kNotificationTimeout{30};
inline constexpr std::size_t kNotifyTelegramBodyChars = 3500;
inline constexpr std::size_t kNotifyDiscordBodyChars = 1500;

// Sends `entry` over its channel with `config`'s tokens and SMTP settings: success, or the error
// text the outbox stores ("Telegram HTTP 403 Forbidden", "未配置 Discord 频道 ID", …).
Result<void> deliver_notification(const config::AiConfig& config, const tasks::NotificationEntry& entry);

// Installs `deliver_notification` as the outbox worker's delivery.
void install_channel_notification_delivery();

}  // namespace zelt::remote
