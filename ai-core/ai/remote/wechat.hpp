// The WeCom (enterprise WeChat) server API: the access token behind one process-wide cache, text
// messages to a user as the configured application, the thread that keeps the token fresh, and
// the decryption of callback messages (AES-256-CBC with the 43-character EncodingAESKey).
// The corp secret and the token travel in request queries, so no error text or log line holds a
// request address. All operations block the calling thread; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zelt::http {
class HttpClient;
}

namespace zelt::remote {

// A cached token is reused while fewer than this many whole seconds have passed since it came, and
// while the token's own `expires_in` is not nearly over: a token WeCom gives for less than the usual
// 7200 seconds is asked for again a tenth of its life (at most 200 seconds) before it ends.
inline constexpr std::chrono::seconds kWecomTokenLifetime{7000};

// How long a token whose answer said `expires_in` (seconds; none when missing or not an integer)
// is reused: kWecomTokenLifetime without one, else min(kWecomTokenLifetime, expires_in less a
// tenth of it, the tenth at most 200 seconds), nothing for 0 or less.
std::chrono::milliseconds wecom_token_reuse(std::optional<std::int64_t> expires_in);

// One cached access token and the instant it was obtained, on a monotonic clock the owner gives.
// The lock is held only to read or to replace the pair, never during the request, so callers that
// both find it stale both ask; the later answer wins. A failed request keeps the old pair.
class WecomTokenCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit WecomTokenCache(Clock now);

  // The cached token, or one asked from the WeCom API base (ZELT_WECOM_API_BASE) with a
  // 10-second time-out. Errors: "请求 token 失败: {}", "解析 token 失败: {}", "access_token 缺失".
  Result<std::string> token(const http::HttpClient& client, std::string_view corp_id, std::string_view corp_secret);

 private:
  struct Cached {
    std::string token;
    std::chrono::steady_clock::time_point obtained;
    std::chrono::milliseconds reuse;
  };
  Clock now_;
  std::mutex mu_;
  std::optional<Cached> cached_;  // guarded by mu_
};

// The client every WeCom request of the process goes through.
const http::HttpClient& wecom_client();

// The process-wide cache's token (steady clock), one token for the whole process.
Result<std::string> wecom_access_token(std::string_view corp_id, std::string_view corp_secret);

// Sends `text` to WeCom user `user_id` as application `agent_id`. Errors: "发送失败: {}",
// "解析响应失败: {}", "企业微信错误: {}" (the answer's errmsg as JSON, null when missing).
Result<void> wecom_send_message(const http::HttpClient& client, std::string_view access_token,
                                std::int64_t agent_id, std::string_view user_id, std::string_view text);

// `wecom_send_message` with the current configuration's corp id, secret and agent id.
Result<void> wecom_send_text(std::string_view user_id, std::string_view text);

// The body of the token thread: every 3 seconds asks the cache (so a request goes out only when
// the token is missing or old) and logs a failure at ERROR; never returns.
[[noreturn]] void wecom_token_keeper(std::string corp_id, std::string corp_secret);

// The message inside a base64 ciphertext sealed with the EncodingAESKey `aes_key` (the form of
// a callback's Encrypt element and of the URL check's echostr).
Result<std::string> wecom_decrypt_ciphertext(std::string_view aes_key, std::string_view ciphertext_base64);

// The message of callback body `xml`: its Encrypt element decrypted with `wecom_decrypt_ciphertext`.
Result<std::string> wecom_decrypt_message(std::string_view aes_key, std::string_view xml);

// The text of the first element `tag` of callback XML `xml` (the text inside a CDATA section
// when it holds one), or nothing when there is no such element.
std::optional<std::string> xml_element_text(std::string_view xml, std::string_view tag);

}  // namespace zelt::remote
