#include "agent/server/web_api/web_session.hpp"

#include <deque>
#include <mutex>
#include <unordered_map>

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include "agent/server/access.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/secret_guard/crypto.hpp"
#include "ai/secret_guard/secret_registration.hpp"
#include "base/hash.hpp"
#include "log/log.hpp"

namespace zelt::web_api {

namespace {

constexpr std::string_view kAuthFailed = "鉴权失败";
constexpr std::string_view kNoEntropy = "系统熵源不可用，无法签发会话";

struct SessionSet {
  std::mutex mu;
  // token → fingerprint of the password it was issued under; guarded by mu
  std::unordered_map<std::string, std::string> sessions;
  // The tokens in the order they were issued, oldest first; guarded by mu
  std::deque<std::string> issued;
  // Per-process key of the fingerprints, so no plain hash of the password sits in memory.
  std::string key;
};

SessionSet& session_set() {
  static SessionSet* set = [] {
    auto* s = new SessionSet();
    s->key = secret_guard::random_bytes(32).value_or(std::string(32, '\0'));
    return s;
  }();
  return *set;
}

std::string fingerprint(const SessionSet& set, std::string_view password) {
  return base::sha256_hex_full(set.key + std::string(password));
}

bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string answer_token(std::string_view token) {
  return nlohmann::json{{"ok", true}, {"token", token}}.dump();
}
std::string answer_error(std::string_view error) {
  return nlohmann::json{{"ok", false}, {"error", error}}.dump();
}

}  // namespace

std::string join_formatted(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

std::string issue_web_session(std::string_view admin_password) {
  const auto bytes = secret_guard::random_bytes(32);
  if (!bytes) {
    log::error("ai.auth", "系统熵源不可用，拒绝签发会话 token: " + bytes.error().message);
    return {};
  }
  std::string token = join_formatted(*bytes);
  // The log and every text masking show the token masked, and it never enters the vault.
  secret_guard::register_known_secret(token);
  auto& set = session_set();
  std::lock_guard lock(set.mu);
  set.sessions.emplace(token, fingerprint(set, admin_password));
  set.issued.push_back(token);
  // Logins must not grow the set without end: the oldest session gives way.
  while (set.issued.size() > kMaxWebSessions) {
    set.sessions.erase(set.issued.front());
    set.issued.pop_front();
  }
  return token;
}

bool web_session_is_valid(std::string_view token, std::string_view admin_password) {
  if (token.empty() || admin_password.empty()) return false;
  auto& set = session_set();
  const std::string wanted = fingerprint(set, admin_password);
  std::lock_guard lock(set.mu);
  const auto it = set.sessions.find(std::string(token));
  return it != set.sessions.end() && same_text(it->second, wanted);
}

WebLoginAnswer web_login(std::string_view body, const std::optional<std::string>& expected_token) {
  const std::string admin_password = config_store::current_ai_config().remote.admin_password;
  const auto parsed = nlohmann::json::parse(body, nullptr, false);
  auto member = [&](const char* key) -> std::optional<std::string> {
    if (!parsed.is_object()) return std::nullopt;
    const auto it = parsed.find(key);
    if (it == parsed.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  const auto token = member("token");
  if (token && expected_token) {
    if (expected_token->empty()) return {answer_token("no-password"), false};
    if (same_text(*token, *expected_token)) return {answer_token(*token), false};
  }
  const std::string password = member("password").value_or("");
  if (admin_password.empty()) {
    if (expected_token && !expected_token->empty()) return {answer_error(kAuthFailed), true};
    return {answer_token("no-password"), false};
  }
  if (!same_text(password, admin_password)) return {answer_error(kAuthFailed), true};
  const std::string session = issue_web_session(admin_password);
  return {session.empty() ? answer_error(kNoEntropy) : answer_token(session), false};
}

void install_web_sessions() {
  server::install_web_session_check([](std::string_view token) {
    return web_session_is_valid(token, config_store::current_ai_config().remote.admin_password);
  });
}

}  // namespace zelt::web_api
