#include "ai/remote/wechat.hpp"

#include <algorithm>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "ai/config_store/config_store.hpp"
#include "ai/remote/platform_endpoints.hpp"
#include "ai/secret_guard/binary_text.hpp"
#include "base/http/http_client.hpp"
#include "base/http/url_text.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::remote {
namespace {

using nlohmann::json;

constexpr auto kWecomTimeout = std::chrono::seconds(10);

std::string wecom_url(std::string_view path_and_query) {
  return platform_endpoint(PlatformEndpoint::WecomApi) + std::string(path_and_query);
}

// AES-256-CBC decryption with the padding left in place (the scheme pads to 32 bytes, which
// OpenSSL's own PKCS7 check would refuse).
Result<std::string> aes_256_cbc_decrypt_unpadded(std::string_view key, std::string_view iv, std::string_view cipher) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  std::string plain(cipher.size() + 32, '\0');
  int written = 0;
  int last = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(cipher.data());
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                         reinterpret_cast<const unsigned char*>(iv.data())) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out, &written, in, static_cast<int>(cipher.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out + written, &last) != 1)
    return std::unexpected(Error("AES 解密失败"));
  plain.resize(static_cast<std::size_t>(written + last));
  return plain;
}

}  // namespace

std::chrono::milliseconds wecom_token_reuse(std::optional<std::int64_t> expires_in) {
  using std::chrono::milliseconds;
  if (!expires_in) return kWecomTokenLifetime;
  if (*expires_in <= 0) return milliseconds(0);
  const milliseconds life = std::chrono::seconds(std::min<std::int64_t>(*expires_in, kWecomTokenLifetime.count() * 2));
  const milliseconds margin = std::min<milliseconds>(life / 10, std::chrono::seconds(200));
  return std::min<milliseconds>(kWecomTokenLifetime, life - margin);
}

WecomTokenCache::WecomTokenCache(Clock now) : now_(std::move(now)) {}

Result<std::string> WecomTokenCache::token(const http::HttpClient& client, std::string_view corp_id,
                                           std::string_view corp_secret) {
  {
    std::lock_guard lock(mu_);
    if (cached_ && !cached_->token.empty() && now_() - cached_->obtained < cached_->reuse) return cached_->token;
  }
  http::HttpRequest request;
  // The values go into the query percent-encoded, so a secret with '&' or '#' cannot change it.
  request.url = wecom_url(fmt::format("/cgi-bin/gettoken?corpid={}&corpsecret={}", http::form_urlencode(corp_id),
                                      http::form_urlencode(corp_secret)));
  request.timeout = kWecomTimeout;
  const auto response = client.send(request);
  if (!response) return std::unexpected(Error(fmt::format("请求 token 失败: {}", response.error().full_text())));
  json body;
  try {
    body = json::parse(response->body);
  } catch (const json::exception& e) {
    return std::unexpected(Error(fmt::format("解析 token 失败: {}", e.what())));
  }
  if (!body.is_object() || !body.contains("access_token") || !body.at("access_token").is_string())
    return std::unexpected(Error("access_token 缺失"));
  auto token = body.at("access_token").get<std::string>();
  std::optional<std::int64_t> expires_in;
  if (const auto found = body.find("expires_in"); found != body.end() && found->is_number_integer())
    expires_in = found->get<std::int64_t>();
  std::lock_guard lock(mu_);
  cached_ = Cached{token, now_(), wecom_token_reuse(expires_in)};
  return token;
}

const http::HttpClient& wecom_client() {
  static const http::HttpClient client;
  return client;
}

Result<std::string> wecom_access_token(std::string_view corp_id, std::string_view corp_secret) {
  static WecomTokenCache cache([] { return std::chrono::steady_clock::now(); });
  return cache.token(wecom_client(), corp_id, corp_secret);
}

Result<void> wecom_send_message(const http::HttpClient& client, std::string_view access_token,
                                std::int64_t agent_id, std::string_view user_id, std::string_view text) {
  const nlohmann::ordered_json body = {{"touser", std::string(user_id)},
                                       {"msgtype", "text"},
                                       {"agentid", agent_id},
                                       {"text", {{"content", std::string(text)}}}};
  http::HttpRequest request;
  request.method = http::Method::Post;
  request.url = wecom_url("/cgi-bin/message/send?access_token=" + http::form_urlencode(access_token));
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = body.dump();
  request.timeout = kWecomTimeout;
  const auto response = client.send(request);
  if (!response) return std::unexpected(Error(fmt::format("发送失败: {}", response.error().full_text())));
  json answer;
  try {
    answer = json::parse(response->body);
  } catch (const json::exception& e) {
    return std::unexpected(Error(fmt::format("解析响应失败: {}", e.what())));
  }
  const bool ok = answer.is_object() && answer.contains("errcode") && answer.at("errcode").is_number_integer() &&
                  answer.at("errcode").get<std::int64_t>() == 0;
  if (ok) return {};
  const json message = answer.is_object() && answer.contains("errmsg") ? answer.at("errmsg") : json();
  return std::unexpected(Error(fmt::format("企业微信错误: {}", message.dump())));
}

Result<void> wecom_send_text(std::string_view user_id, std::string_view text) {
  const auto config = config_store::current_ai_config();
  auto token = wecom_access_token(config.remote.wechat_corp_id, config.remote.wechat_agent_secret);
  if (!token) return std::unexpected(token.error());
  return wecom_send_message(wecom_client(), *token, config.remote.wechat_agent_id, user_id, text);
}

void wecom_token_keeper(std::string corp_id, std::string corp_secret) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    if (auto token = wecom_access_token(corp_id, corp_secret); !token) log::error("wechat", token.error().message);
  }
}

std::optional<std::string> xml_element_text(std::string_view xml, std::string_view tag) {
  const auto open = fmt::format("<{}>", tag);
  const auto close = fmt::format("</{}>", tag);
  const auto start = xml.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const auto content_at = start + open.size();
  const auto end = xml.find(close, content_at);
  if (end == std::string_view::npos) return std::nullopt;
  auto content = xml.substr(content_at, end - content_at);
  constexpr std::string_view kCdataOpen = "<![CDATA[";
  if (const auto cdata = content.find(kCdataOpen); cdata != std::string_view::npos) {
    const auto inner = cdata + kCdataOpen.size();
    if (const auto cdata_end = content.find("]]>", inner); cdata_end != std::string_view::npos)
      return std::string(content.substr(inner, cdata_end - inner));
  }
  return std::string(content);
}

Result<std::string> wecom_decrypt_ciphertext(std::string_view aes_key, std::string_view ciphertext_base64) {
  auto key = secret_guard::base64_decode(std::string(aes_key) + "=");
  if (!key) return std::unexpected(Error(fmt::format("EncodingAESKey 解码失败: {}", key.error().message)));
  if (key->size() != 32)
    return std::unexpected(Error(fmt::format("EncodingAESKey 解码后应为 32 字节，实际 {}", key->size())));
  auto cipher = secret_guard::base64_decode(ciphertext_base64);
  if (!cipher) return std::unexpected(Error(fmt::format("base64: {}", cipher.error().message)));
  if (cipher->size() % 16 != 0) return std::unexpected(Error("密文长度不是 16 的倍数"));
  if (cipher->empty()) return std::unexpected(Error("空密文"));
  auto plain = aes_256_cbc_decrypt_unpadded(*key, std::string_view(*key).substr(0, 16), *cipher);
  if (!plain) return plain;
  const auto pad = static_cast<unsigned char>(plain->back());
  if (pad == 0 || pad > 32) return std::unexpected(Error("PKCS7 填充错误"));
  plain->resize(plain->size() >= pad ? plain->size() - pad : plain->size());
  if (plain->size() < 20) return std::unexpected(Error("解密后数据过短"));
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>((*plain)[i])); };
  const std::size_t length = (byte(16) << 24) | (byte(17) << 16) | (byte(18) << 8) | byte(19);
  if (plain->size() - 20 < length) return std::unexpected(Error("消息长度超出"));
  return base::decode_utf8_lossy(std::string_view(*plain).substr(20, length));
}

Result<std::string> wecom_decrypt_message(std::string_view aes_key, std::string_view xml) {
  const auto encrypted = xml_element_text(xml, "Encrypt");
  if (!encrypted || encrypted->empty()) return std::unexpected(Error("XML 中未找到 Encrypt 标签"));
  return wecom_decrypt_ciphertext(aes_key, *encrypted);
}

}  // namespace zelt::remote
