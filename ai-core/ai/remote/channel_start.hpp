// Which remote channels this process has started: starting the remote channels a second time
// (a settings reload, a second `serve` start path) skips those already running instead of
// opening a second bot connection for the same account. The registry is process-wide, starts
// empty and is never emptied. Any thread; its lock is held for one insertion.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::remote {

// The labels under which the remote channel start claims its channels, in start order.
inline constexpr std::string_view kTelegramChannelLabel = "Telegram";
inline constexpr std::string_view kWecomChannelLabel = "企业微信";
inline constexpr std::string_view kPersonalWechatChannelLabel = "个人微信";
inline constexpr std::string_view kDiscordChannelLabel = "Discord";
inline constexpr std::string_view kSlackChannelLabel = "Slack";
inline constexpr std::string_view kLarkChannelLabel = "飞书";
inline constexpr std::string_view kDingtalkChannelLabel = "钉钉";
inline constexpr std::string_view kWhatsappChannelLabel = "WhatsApp";
inline constexpr std::string_view kMatrixChannelLabel = "Matrix";
inline constexpr std::string_view kIrcChannelLabel = "IRC";
inline constexpr std::string_view kHttpApiChannelLabel = "HTTP API";

inline constexpr std::array<std::string_view, 11> kRemoteChannelLabels = {
    kTelegramChannelLabel, kWecomChannelLabel,    kPersonalWechatChannelLabel, kDiscordChannelLabel,
    kSlackChannelLabel,    kLarkChannelLabel,     kDingtalkChannelLabel,       kWhatsappChannelLabel,
    kMatrixChannelLabel,   kIrcChannelLabel,      kHttpApiChannelLabel};

// Claims the start of the channel `label`: true (and `label` appended to `started`) when no
// earlier call of this process claimed it, so the caller starts the channel; false (and `label`
// appended to `already_running`) otherwise, so the caller skips it. The two lists are the
// caller's, for its report. Exactly one of any number of concurrent claims of one label wins.
bool claim_channel_start(std::string_view label, std::vector<std::string>& started,
                         std::vector<std::string>& already_running);

}  // namespace zelt::remote
