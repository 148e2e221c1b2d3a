// The WeCom callbacks, shared by the main server's "/wechat" routes and the remote listener's:
// the URL check, which echoes WeCom's `echostr` only when it is signed with the callback token
// (and decrypted when an AES key is set), and the message callback, which drops every message it
// cannot prove came from WeCom and answers the others on a thread of their own. Logs under
// "wechat". Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zelt::config {
struct AiConfig;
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
// a MsgId already in the seen-message record (remote_cursors.hpp) is dropped too. An accepted
// message is answered on a detached thread through `handle_wecom_message` with the configured
// application. Returns at once.
void handle_wecom_callback(std::string_view body, std::string_view target = {});

// The WeCom application a reply goes out as, and the user it goes to.
struct WecomReplyTarget {
  std::string corp_id;
  std::string agent_secret;
  std::int64_t agent_id = 0;
  std::string user_id;
};

// The longest WeCom text message of a reply (characters).
inline constexpr std::size_t kWecomChunkChars = 2000;

// One WeCom message's worker: the inbound handling of `source` with `text` and `message_key`; a
// non-blank reply adapted to plain text and sent to the target in chunks of at most 2000
// characters cut at line breaks where possible, in order. Without an access token nothing is
// sent; a chunk that fails is skipped. Leaves no log line of its own. Blocks its thread.
void handle_wecom_message(const config::AiConfig& config, std::string_view source, std::string_view text,
                          std::optional<std::string_view> message_key, const WecomReplyTarget& target);

}  // namespace zelt::remote
