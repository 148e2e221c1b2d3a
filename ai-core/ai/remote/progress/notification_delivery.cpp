#include "ai/remote/progress/notification_delivery.hpp"

#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/remote/chat_send.hpp"
#include "ai/remote/platform_endpoints.hpp"
#include "ai/tasks/notification_outbox_worker.hpp"
#include "base/http/http_client.hpp"
#include "base/http/http_message.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "mail/email_send.hpp"

namespace zelt::remote {

namespace {

Result<void> failure(std::string text) { return std::unexpected(Error(std::move(text))); }

// POSTs `body` as JSON with its own client; `platform` names the channel in a status failure.
Result<void> post_notification(std::string_view platform, std::string url, const nlohmann::json& body,
                               http::Headers headers = {}) {
  const http::HttpClient client;
  const auto answer = post_json_body(client, url, body, kNotificationTimeout, std::move(headers));
  if (!answer) return failure(answer.error().message);
  if (answer->status < 200 || answer->status > 299)
    return failure(fmt::format("{} HTTP {}", platform, http::status_text(answer->status)));
  return {};
}

std::string_view present_target(const tasks::NotificationEntry& entry) {
  return entry.target ? std::string_view(*entry.target) : std::string_view();
}

}  // namespace

Result<void> deliver_notification(const config::AiConfig& config, const tasks::NotificationEntry& entry) {
  switch (entry.channel) {
    case tasks::NotifyChannel::StatusBar:
    case tasks::NotifyChannel::Log:
      return {};
    case tasks::NotifyChannel::Telegram: {
      const auto token = base::trim_unicode_space(config.remote.telegram_bot_token);
      if (token.empty()) return failure("Telegram Bot Token 未配置");
      const auto chat_id = present_target(entry);
      if (chat_id.empty()) return failure("未配置 Telegram chat_id");
      const std::string text =
          fmt::format("{}\n\n{}", entry.title, base::truncate_chars(entry.body, kNotifyTelegramBodyChars));
      return post_notification(
          "Telegram",
          fmt::format("{}/bot{}/sendMessage", platform_endpoint(PlatformEndpoint::NotifyTelegramApi), token),
          nlohmann::json{{"chat_id", std::string(chat_id)}, {"text", text}});
    }
    case tasks::NotifyChannel::Discord: {
      const auto token = base::trim_unicode_space(config.remote.discord_bot_token);
      if (token.empty()) return failure("Discord Bot Token 未配置");
      std::string_view channel = present_target(entry);
      if (channel.empty()) {
        const std::string_view listed = config.remote.discord_channel_ids;
        channel = base::trim_unicode_space(listed.substr(0, listed.find_first_of(";,")));
      }
      if (channel.empty()) return failure("未配置 Discord 频道 ID");
      const std::string content = fmt::format("**{}**\n```\n{}\n```", entry.title,
                                              base::truncate_chars(entry.body, kNotifyDiscordBodyChars));
      return post_notification(
          "Discord",
          fmt::format("{}/api/v10/channels/{}/messages", platform_endpoint(PlatformEndpoint::NotifyDiscordApi), channel),
          nlohmann::json{{"content", content}}, {{"Authorization", fmt::format("Bot {}", token)}});
    }
    case tasks::NotifyChannel::Email: {
      const auto address = present_target(entry);
      if (address.find('@') == std::string_view::npos) return failure("通知目标不是有效邮箱");
      mail::OutgoingMail outgoing;
      outgoing.to = std::string(address);
      outgoing.subject = entry.title;
      outgoing.body = entry.body;
      auto sent = mail::send_with_settings(config.email, config_store::smtp_password_plain(config), std::move(outgoing));
      if (!sent) return failure(std::move(sent.error()));
      return {};
    }
  }
  return failure("notification channel is not available in this build");
}

void install_channel_notification_delivery() { tasks::install_notification_delivery(deliver_notification); }

}  // namespace zelt::remote
