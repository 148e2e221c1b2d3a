#include "ai/remote/http/channel_bots.hpp"

#include "ai/remote/bots/bot_start.hpp"
#include "ai/remote/bots/ilink_bot.hpp"
#include "ai/remote/channel_start.hpp"
#include "ai/remote/http/channel_actions.hpp"
#include "ai/remote/http/remote_channels.hpp"
#include "ai/remote/http/telegram_poll.hpp"
#include "ai/remote/ilink_client.hpp"

namespace zelt::remote_http {

void install_channel_bot_starts() {
  using config::AiConfig;
  remote::install_telegram_poll_loop(run_telegram_poll_thread);
  install_remote_channel_start(remote::kTelegramChannelLabel, [](const AiConfig& c) {
    (void)remote::start_telegram_bot(c.remote.telegram_bot_token, c);
  });
  install_remote_channel_start(remote::kDiscordChannelLabel, [](const AiConfig& c) {
    (void)remote::start_discord_bot(c.remote.discord_bot_token, c);
  });
  install_remote_channel_start(remote::kWecomChannelLabel, [](const AiConfig& c) {
    (void)remote::start_wecom_bot(c.remote.wechat_corp_id, c.remote.wechat_agent_secret, c.remote.wechat_agent_id, c);
  });
  // Personal WeChat: the bot, the sender of its chats' progress texts and its QR-code login.
  install_remote_channel_start(remote::kPersonalWechatChannelLabel, [](const AiConfig& c) {
    (void)remote::start_personal_wechat_bot(c.remote.personal_wechat_bot_token, c);
  });
  remote::install_ilink_sender(remote::ilink_context_sender());
  install_personal_wechat_qr_login({remote::fetch_personal_wechat_qr, remote::poll_personal_wechat_qr});
  install_remote_channel_start(remote::kSlackChannelLabel, [](const AiConfig& c) {
    (void)remote::start_slack_bot(c.remote.slack_bot_token, c.remote.slack_signing_secret, c);
  });
  install_remote_channel_start(remote::kLarkChannelLabel, [](const AiConfig& c) {
    (void)remote::start_lark_bot(c.remote.lark_app_id, c.remote.lark_app_secret, c);
  });
  install_remote_channel_start(remote::kDingtalkChannelLabel, [](const AiConfig& c) {
    (void)remote::start_dingtalk_bot(c.remote.dingtalk_webhook_token, c.remote.dingtalk_secret, c);
  });
  install_remote_channel_start(remote::kWhatsappChannelLabel, [](const AiConfig& c) {
    (void)remote::start_whatsapp_bot(c.remote.whatsapp_phone_number_id, c.remote.whatsapp_api_token, c);
  });
  install_remote_channel_start(remote::kMatrixChannelLabel, [](const AiConfig& c) {
    (void)remote::start_matrix_bot(c.remote.matrix_homeserver, c.remote.matrix_user_id, c.remote.matrix_access_token, c);
  });
  install_remote_channel_start(remote::kIrcChannelLabel, [](const AiConfig& c) {
    (void)remote::start_irc_bot(c.remote.irc_server, c.remote.irc_port, c.remote.irc_nick, c.remote.irc_channel, c);
  });
}

}  // namespace zelt::remote_http
