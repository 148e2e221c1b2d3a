// The WeCom callbacks, shared by the main server's "/wechat" routes and the remote listener's:
// the URL check, which echoes WeCom's `echostr` only when it is signed with the callback token
// (and decrypted when an AES key is set), and the message callback, which drops every message it
// cannot prove came from WeCom and answers the others on a thread of their own. Logs under
// "wechat". Any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zelt::config {
struct RemoteSettings;
}

namespace zelt::remote {

using WecomEchoDecrypt = std::function<Result<std::string>(std::string_view aes_key, std::string_view ciphertext)>;

// The echo of a URL check (its four values each absent when the caller did not send them), or
// nothing: every value present, a callback token set (as stored), the
// signature exact, and, with an AES key, the echo decrypted by `decrypt` (nothing when it fails
// or there is no `decrypt`).
std::optional<std::string> wecom_verified_echo(const config::RemoteSettings& settings,
                                               const std::optional<std::string>& msg_signature,
                                               const std::optional<std::string>& timestamp,
                                               const std::optional<std::string>& nonce,
                                               const std::optional<std::string>& echostr,
                                               const WecomEchoDecrypt& decrypt);

// Handles one message callback `body` (XML; `target` the request target, whose query supplies
// "msg_signature", "timestamp" and "nonce" when the body lacks them, as WeCom sends them). The
// message is dropped with a WARN without a token, a signature over its Encrypt element, a
// timestamp within five minutes of now or an AES key (a plain message's content is not signed);
// a repeated MsgId is dropped too. An accepted message is answered on a detached thread through
// `handle_remote_inbound`, a non-empty reply sent to "wechat:" + FromUserName. Returns at once.
void handle_wecom_callback(std::string_view body, std::string_view target = {});

}  // namespace zelt::remote
