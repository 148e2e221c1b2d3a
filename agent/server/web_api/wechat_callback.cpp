#include "agent/server/web_api/wechat_callback.hpp"

#include <algorithm>
#include <array>
#include <mutex>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "agent/server/web_api/web_session.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/config_store/config_store.hpp"

namespace zelt::web_api {

namespace {

std::mutex decrypt_mu;
WecomDecrypt decrypt_slot;  // guarded by decrypt_mu

}  // namespace

std::string wecom_callback_signature(std::string_view token, std::string_view timestamp, std::string_view nonce,
                                     std::string_view echostr) {
  std::array<std::string_view, 4> parts = {token, timestamp, nonce, echostr};
  std::sort(parts.begin(), parts.end());
  std::string joined;
  for (const auto part : parts) joined += part;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(joined.data(), joined.size(), digest, &length, EVP_sha1(), nullptr);
  return join_formatted(std::string_view(reinterpret_cast<const char*>(digest), length));
}

void install_wecom_decrypt(WecomDecrypt decrypt) {
  std::lock_guard lock(decrypt_mu);
  decrypt_slot = std::move(decrypt);
}

std::optional<std::string> verify_wechat_callback_url(const WechatVerifyQuery& query) {
  const auto& [msg_signature, timestamp, nonce, echostr] = query;
  if (!msg_signature || !timestamp || !nonce || !echostr) return std::nullopt;
  const config::AiConfig config = config_store::current_ai_config();
  const std::string& token = config.remote.wechat_callback_token;
  if (token.empty()) return std::nullopt;
  const std::string expected = wecom_callback_signature(token, *timestamp, *nonce, *echostr);
  if (msg_signature->size() != expected.size() ||
      CRYPTO_memcmp(msg_signature->data(), expected.data(), expected.size()) != 0)
    return std::nullopt;
  if (config.remote.wechat_encoding_aes_key.empty()) return *echostr;
  WecomDecrypt decrypt;
  {
    std::lock_guard lock(decrypt_mu);
    decrypt = decrypt_slot;
  }
  if (!decrypt) return std::nullopt;
  auto plain = decrypt(config.remote.wechat_encoding_aes_key, *echostr);
  if (!plain) return std::nullopt;
  return std::move(*plain);
}

}  // namespace zelt::web_api
