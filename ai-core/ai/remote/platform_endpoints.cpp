#include "ai/remote/platform_endpoints.hpp"

#include <cstdlib>

#include "base/utf8.hpp"

#ifndef ZELT_ILINK_API_BASE_DEFAULT
#define ZELT_ILINK_API_BASE_DEFAULT ""
#endif

namespace zelt::remote {
namespace {

struct EndpointRow {
  PlatformEndpoint endpoint;
  std::string_view variable;
  std::string_view fallback;
};

constexpr EndpointRow kEndpoints[] = {
    {PlatformEndpoint::TelegramApi, "ZELT_TELEGRAM_API_BASE", "https://api.telegram.org"},
    {PlatformEndpoint::DiscordApi, "ZELT_DISCORD_API_BASE", "https://discord.com"},
    {PlatformEndpoint::DiscordGateway, "ZELT_DISCORD_GATEWAY_URL", "wss://gateway.discord.gg"},
    {PlatformEndpoint::SlackApi, "ZELT_SLACK_API_BASE", "https://slack.com/api"},
    {PlatformEndpoint::LarkApi, "ZELT_LARK_API_BASE", "https://open.feishu.cn"},
    {PlatformEndpoint::WecomApi, "ZELT_WECOM_API_BASE", "https://qyapi.weixin.qq.com"},
    {PlatformEndpoint::IlinkApi, "ZELT_ILINK_API_BASE", ZELT_ILINK_API_BASE_DEFAULT},
    {PlatformEndpoint::NotifyTelegramApi, "ZELT_NOTIFY_TELEGRAM_API_BASE", "https://api.telegram.org"},
    {PlatformEndpoint::NotifyDiscordApi, "ZELT_NOTIFY_DISCORD_API_BASE", "https://discord.com"},
    {PlatformEndpoint::WhatsappApi, "ZELT_WHATSAPP_API_BASE", "https://graph.facebook.com"},
    {PlatformEndpoint::DingtalkReplyDomain, "ZELT_DINGTALK_REPLY_DOMAIN", "dingtalk.com"},
    {PlatformEndpoint::DingtalkReplyDomainCn, "ZELT_DINGTALK_REPLY_DOMAIN_CN", "dingtalk.com.cn"},
};

const EndpointRow& row_of(PlatformEndpoint endpoint) {
  for (const auto& row : kEndpoints)
    if (row.endpoint == endpoint) return row;
  return kEndpoints[0];
}

}  // namespace

std::string_view platform_endpoint_variable(PlatformEndpoint endpoint) { return row_of(endpoint).variable; }

std::string platform_endpoint(PlatformEndpoint endpoint) {
  const auto& row = row_of(endpoint);
  if (const char* value = std::getenv(std::string(row.variable).c_str()); value && base::is_valid_utf8(value)) {
    auto base = base::trim_unicode_space(value);
    while (base.ends_with('/')) base.remove_suffix(1);
    if (!base.empty()) return std::string(base);
  }
  return std::string(row.fallback);
}

std::string telegram_api_base() { return platform_endpoint(PlatformEndpoint::TelegramApi); }

}  // namespace zelt::remote
