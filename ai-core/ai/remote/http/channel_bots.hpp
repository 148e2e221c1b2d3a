// Fills the start rows of the remote channel start-up with the bots of this build: Telegram (and
// the body of its polling thread), WeCom (its token keeper), Discord (whose thread body the program installs), personal
// WeChat (with the iLink sender of its chats and its QR-code login), Slack, Lark, DingTalk,
// WhatsApp, Matrix and IRC, each row calling its start routine (bots/bot_start.hpp) with the
// channel's settings. Program start.
#pragma once

namespace zelt::remote_http {

void install_channel_bot_starts();

}  // namespace zelt::remote_http
