#include "ai/remote/callback_checks.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "ai/config_store/config_store.hpp"
#include "ai/remote/platform_endpoints.hpp"
#include "ai/secret_guard/binary_text.hpp"
#include "base/hash.hpp"
#include "base/text_case.hpp"
#include "base/unsigned_decimal.hpp"
#include "base/utf8.hpp"

namespace zelt::remote {
namespace {

constexpr std::string_view kReplayText = "请求时间戳超出允许窗口（可能是重放）";

Result<void> refuse(std::string_view message) { return std::unexpected(Error(std::string(message))); }

std::string json_string_member(const nlohmann::json& object, std::string_view name) {
  if (!object.is_object()) return {};
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::int64_t callback_clock_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<std::int64_t> signed_decimal(std::string_view text) {
  return base::parse_signed_decimal(base::trim_unicode_space(text));
}

bool outside_callback_window(std::int64_t timestamp, std::int64_t now) {
  // In 128 bits, so that no difference of two 64-bit values overflows.
  const __int128 difference = static_cast<__int128>(timestamp) - static_cast<__int128>(now);
  return difference > kCallbackClockWindow || difference < -kCallbackClockWindow;
}

std::string hmac_sha256(std::string_view key, std::string_view message) {
  unsigned char tag[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), tag, &length);
  return std::string(reinterpret_cast<const char*>(tag), length);
}

bool same_bytes(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool verify_hmac_sha256_hex(std::string_view key, std::string_view message, std::string_view expected_hex) {
  const std::string_view text = base::trim_unicode_space(expected_hex);
  if (text.empty() || text.size() % 2 != 0) return false;
  const auto expected = secret_guard::hex_decode(text);
  if (!expected) return false;
  return same_bytes(*expected, hmac_sha256(key, message));
}

std::optional<std::string> query_param(std::string_view target, std::string_view name) {
  const std::size_t mark = target.find('?');
  if (mark == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(mark + 1);
  query = query.substr(0, query.find('?'));
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const std::size_t equals = piece.find('=');
    if (piece.substr(0, equals) == name)
      return equals == std::string_view::npos ? std::string() : std::string(piece.substr(equals + 1));
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

std::optional<std::string> find_header(std::string_view header_block, std::string_view name) {
  while (!header_block.empty()) {
    const std::size_t end = header_block.find('\n');
    const std::string_view line = header_block.substr(0, end);
    header_block.remove_prefix(end == std::string_view::npos ? header_block.size() : end + 1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (!base::ascii_iequals(base::trim_unicode_space(line.substr(0, colon)), name)) continue;
    const std::string_view value = base::trim_unicode_space(line.substr(colon + 1));
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

Result<void> check_slack_request(std::string_view secret, std::string_view timestamp, std::string_view signature,
                                 std::string_view body, std::int64_t now) {
  const auto at = signed_decimal(timestamp);
  if (!at) return refuse("X-Slack-Request-Timestamp 缺失或非数字");
  if (outside_callback_window(*at, now)) return refuse(kReplayText);
  const std::string_view sig = base::trim_unicode_space(signature);
  if (sig.size() < 3 || !sig.starts_with("v0=")) return refuse("X-Slack-Signature 格式应为 `v0=<hex>`");
  const std::string base = "v0:" + std::to_string(*at) + ":" + std::string(body);
  if (!verify_hmac_sha256_hex(secret, base, sig.substr(3))) return refuse("Slack 签名不匹配");
  return {};
}

Result<void> verify_slack_signature(std::string_view header_block, std::string_view body) {
  const std::string secret = base::trimmed_unicode_space(config_store::current_ai_config().remote.slack_signing_secret);
  if (secret.empty())
    return refuse("未配置 slack_signing_secret，无法校验回调来源（请在设置中填写 Slack Signing Secret 后重试）");
  const auto timestamp = find_header(header_block, "x-slack-request-timestamp");
  if (!timestamp) return refuse("缺少 X-Slack-Request-Timestamp");
  const auto signature = find_header(header_block, "x-slack-signature");
  if (!signature) return refuse("缺少 X-Slack-Signature");
  return check_slack_request(secret, *timestamp, *signature, body, callback_clock_now());
}

Result<void> check_dingtalk_sign(std::string_view secret, std::string_view timestamp, std::string_view sign,
                                 std::int64_t now) {
  const auto at = signed_decimal(timestamp);
  if (!at) return refuse("timestamp 缺失或非数字");
  if (outside_callback_window(*at, now)) return refuse(kReplayText);
  const auto decoded = secret_guard::base64_decode(base::trim_unicode_space(sign));
  if (!decoded || !same_bytes(*decoded, hmac_sha256(secret, std::to_string(*at) + "\n" + std::string(secret))))
    return refuse("钉钉签名不匹配");
  return {};
}

Result<void> verify_dingtalk_signature(std::string_view body) {
  const std::string secret = base::trimmed_unicode_space(config_store::current_ai_config().remote.dingtalk_secret);
  if (secret.empty())
    return refuse("未配置 dingtalk_secret，无法校验回调来源（请在设置中填写钉钉机器人加签密钥后重试）");
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& error) {
    return refuse(std::string("请求体不是 JSON: ") + error.what());
  }
  const std::string timestamp = json_string_member(parsed, "timestamp");
  const std::string sign = json_string_member(parsed, "sign");
  if (timestamp.empty() || sign.empty()) return refuse("缺少 timestamp / sign 字段");
  return check_dingtalk_sign(secret, timestamp, sign, callback_clock_now());
}

Result<void> check_hub_signature(std::string_view key, std::string_view signature, std::string_view body) {
  const std::string_view sig = base::trim_unicode_space(signature);
  if (sig.size() < 7 || !sig.starts_with("sha256=")) return refuse("X-Hub-Signature-256 格式应为 `sha256=<hex>`");
  if (!verify_hmac_sha256_hex(key, body, sig.substr(7))) return refuse("WhatsApp 签名不匹配");
  return {};
}

std::string whatsapp_app_secret_of_config() {
  const config::RemoteSettings remote = config_store::current_ai_config().remote;
  const std::string own = base::trimmed_unicode_space(remote.whatsapp_app_secret);
  return own.empty() ? base::trimmed_unicode_space(remote.whatsapp_api_token) : own;
}

std::string whatsapp_verify_token_of_config() {
  const config::RemoteSettings remote = config_store::current_ai_config().remote;
  const std::string own = base::trimmed_unicode_space(remote.whatsapp_verify_token);
  return own.empty() ? base::trimmed_unicode_space(remote.whatsapp_api_token) : own;
}

Result<void> verify_whatsapp_signature(std::string_view header_block, std::string_view body) {
  const std::string key = whatsapp_app_secret_of_config();
  if (key.empty())
    return refuse("未配置 whatsapp_api_token，无法校验回调来源（请在设置中填写 App Secret 后重试）");
  const auto signature = find_header(header_block, "x-hub-signature-256");
  if (!signature) return refuse("缺少 X-Hub-Signature-256");
  return check_hub_signature(key, *signature, body);
}

std::string wecom_signature(std::string_view token, std::string_view timestamp, std::string_view nonce,
                            std::string_view encrypted) {
  std::array<std::string_view, 4> parts = {token, timestamp, nonce, encrypted};
  std::sort(parts.begin(), parts.end());
  std::string joined;
  for (const auto part : parts) joined += part;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(joined.data(), joined.size(), digest, &length, EVP_sha1(), nullptr);
  return secret_guard::hex_encode_lower(std::string_view(reinterpret_cast<const char*>(digest), length));
}

bool verify_lark_token(std::string_view body_json) {
  const std::string expected =
      base::trimmed_unicode_space(config_store::current_ai_config().remote.lark_verification_token);
  if (expected.empty()) return false;
  const nlohmann::json parsed = nlohmann::json::parse(body_json, nullptr, false);
  if (!parsed.is_object()) return false;
  std::optional<std::string> token;
  if (const auto header = parsed.find("header"); header != parsed.end() && header->is_object() &&
                                                 header->contains("token"))
    token = json_string_member(*header, "token");
  else
    token = json_string_member(parsed, "token");
  return !token->empty() && same_bytes(*token, expected);
}

bool verify_discord_interaction(std::string_view header_block, std::string_view body) {
  const auto key = secret_guard::hex_decode(
      base::trim_unicode_space(config_store::current_ai_config().remote.discord_public_key));
  if (!key || key->size() != 32) return false;
  const auto signature_hex = find_header(header_block, "x-signature-ed25519");
  const auto timestamp = find_header(header_block, "x-signature-timestamp");
  if (!signature_hex || !timestamp) return false;
  const auto signature = secret_guard::hex_decode(*signature_hex);
  if (!signature || signature->size() != 64) return false;
  const std::string message = *timestamp + std::string(body);
  const auto verified = base::ed25519_verify(*key, *signature, message);
  return verified && *verified;
}

bool is_dingtalk_reply_url(std::string_view address) {
  address = base::trim_unicode_space(address);
  constexpr std::string_view kScheme = "https://";
  if (address.size() <= 7 || !address.starts_with(kScheme)) return false;
  std::string_view authority = address.substr(kScheme.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority.substr(0, authority.find(':'));
  while (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty()) return false;
  const std::string lowered = base::ascii_lower(host);
  for (const PlatformEndpoint which : {PlatformEndpoint::DingtalkReplyDomain, PlatformEndpoint::DingtalkReplyDomainCn}) {
    const std::string domain = base::ascii_lower(platform_endpoint(which));
    if (domain.empty()) continue;
    if (lowered == domain || (lowered.size() > domain.size() && lowered.ends_with("." + domain))) return true;
  }
  return false;
}

}  // namespace zelt::remote
