#include "agent/server/web_api/wechat_callback.hpp"

#include <mutex>

#include "ai/config/ai_config.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/remote/wecom_callback.hpp"

namespace zelt::web_api {

namespace {

std::mutex decrypt_mu;
WecomDecrypt decrypt_slot;  // guarded by decrypt_mu

}  // namespace

void install_wecom_decrypt(WecomDecrypt decrypt) {
  std::lock_guard lock(decrypt_mu);
  decrypt_slot = std::move(decrypt);
}

std::optional<std::string> verify_wechat_callback_url(const WechatVerifyQuery& query) {
  WecomDecrypt decrypt;
  {
    std::lock_guard lock(decrypt_mu);
    decrypt = decrypt_slot;
  }
  return remote::wecom_verified_echo(config_store::current_ai_config().remote, query.msg_signature, query.timestamp,
                                     query.nonce, query.echostr, decrypt);
}

}  // namespace zelt::web_api
