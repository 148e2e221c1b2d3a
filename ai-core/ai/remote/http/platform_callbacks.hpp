// The chat platforms' callbacks on the remote listener: WeCom ("/wechat"), WhatsApp, Lark, Slack,
// DingTalk and Discord ("/webhook/…"). Each route proves the request comes from its platform
// (callback_checks.hpp), hands the user's message to the inbound queue with a reply channel,
// starts the platform's reply worker on that channel (platform_replies.hpp) and answers the
// platform at once, before the agent works. A message whose platform id was delivered before (a
// replayed signed request, a platform's re-delivery, a Slack retry) is acknowledged and runs
// nothing; a refused request touches neither the queue nor the seen-message record. Logs under
// the platform's name. Any thread.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ai/remote/http/remote_frame.hpp"

namespace zelt::remote_http {

// The most body bytes a callback takes.
inline constexpr std::size_t kCallbackBodyLimit = 65'536;

// The chat id and the text of a Lark message event (`body_json` its JSON text), or nothing.
std::optional<std::pair<std::string, std::string>> lark_message_text(std::string_view body_json);
// `text` without Lark's mention placeholders ("@_user_1"), trimmed.
std::string strip_lark_mentions(std::string_view text);
// The interaction's application id and token (trimmed) when both are non-empty strings.
std::optional<std::pair<std::string, std::string>> discord_interaction_reply_handle(std::string_view body_json);

// The rows of the callbacks, in their order.
std::vector<RemoteRoute> platform_callback_routes();

}  // namespace zelt::remote_http
