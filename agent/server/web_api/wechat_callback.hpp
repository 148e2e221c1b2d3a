// The WeCom callback-URL check behind GET /wechat: WeCom proves the address by signing a random
// `echostr` with the callback token both sides know; the answer is the echo (decrypted when an
// AES key is configured). Without a configured `wechat_callback_token` nothing is answered: an
// empty token would let anyone compute a valid signature.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agent/server/router.hpp"
#include "agent/server/web_api/route_queries.hpp"
#include "base/error.hpp"

namespace zelt::web_api {

// The decryption of an encrypted echo with the configured AES key; the program installs the WeCom
// channel's (remote::wecom_decrypt_ciphertext) at start-up. Unset, an encrypted echo gets no answer.
using WecomDecrypt = std::function<Result<std::string>(std::string_view aes_key, std::string_view ciphertext)>;
void install_wecom_decrypt(WecomDecrypt decrypt);

// The answer to the verification, or nothing (a parameter missing, no token, a wrong signature,
// an echo that does not decrypt); reads the configuration.
std::optional<std::string> verify_wechat_callback_url(const WechatVerifyQuery& query);

}  // namespace zelt::web_api
