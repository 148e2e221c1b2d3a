// The base addresses of the chat platforms' APIs. Each is read from its environment variable on
// every call (trimmed, trailing "/" removed), so a deployment behind a relay, and the tests with
// a loopback server, can point a platform elsewhere; otherwise the platform's published address.
#pragma once

#include <string>
#include <string_view>

namespace zelt::remote {

enum class PlatformEndpoint {
  TelegramApi,    // ZELT_TELEGRAM_API_BASE
  DiscordApi,     // ZELT_DISCORD_API_BASE
  DiscordGateway, // ZELT_DISCORD_GATEWAY_URL
  SlackApi,       // ZELT_SLACK_API_BASE
  LarkApi,        // ZELT_LARK_API_BASE
  WecomApi,       // ZELT_WECOM_API_BASE
  IlinkApi,       // ZELT_ILINK_API_BASE; the build's default, empty unless the build set one
  // The task notifications' own bases, apart from the chat bots' (a relay set for the bots does
  // not carry notifications).
  NotifyTelegramApi,  // ZELT_NOTIFY_TELEGRAM_API_BASE
  NotifyDiscordApi,   // ZELT_NOTIFY_DISCORD_API_BASE
  WhatsappApi,    // ZELT_WHATSAPP_API_BASE, the Graph API (paths carry the version)
  DingtalkReplyDomain,    // ZELT_DINGTALK_REPLY_DOMAIN: a host (and its sub-domains) a reply may go to
  DingtalkReplyDomainCn,  // ZELT_DINGTALK_REPLY_DOMAIN_CN: the same under the mainland suffix
};

// The environment variable that overrides `endpoint`.
std::string_view platform_endpoint_variable(PlatformEndpoint endpoint);

// The base address of `endpoint` without a trailing "/": the variable's value when it is valid
// UTF-8 and something is left after trimming and removing trailing slashes, else the default.
// Empty only for an endpoint without a default (iLink in a build that sets none).
std::string platform_endpoint(PlatformEndpoint endpoint);

// The Telegram Bot API base; method addresses are "{base}/bot{token}/{method}".
std::string telegram_api_base();

}  // namespace zelt::remote
