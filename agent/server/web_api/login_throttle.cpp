#include "agent/server/web_api/login_throttle.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "log/log.hpp"

namespace zelt::web_api {

namespace {

using std::chrono::seconds;
using Clock = LoginThrottle::Clock;

bool forgotten(Clock::time_point last_failure, Clock::time_point now) {
  return now - last_failure >= LoginThrottle::kForgetAfter;
}

// The wait after the `count`-th failure: none for the free ones, then 1, 2, 4, … seconds up to
// the longest delay, and the lockout from its count on.
seconds delay_after(std::size_t count) {
  if (count <= LoginThrottle::kFreeFailures) return seconds(0);
  if (count >= LoginThrottle::kLockoutFailures) return LoginThrottle::kLockout;
  const std::size_t doublings = std::min<std::size_t>(count - LoginThrottle::kFreeFailures - 1, 16);
  return std::min(seconds(std::int64_t{1} << doublings), LoginThrottle::kLongestDelay);
}

}  // namespace

std::optional<seconds> LoginThrottle::retry_after(std::string_view peer, Clock::time_point now) {
  std::lock_guard lock(mu_);
  const auto found = peers_.find(std::string(peer));
  if (found == peers_.end() || now >= found->second.blocked_until) return std::nullopt;
  const auto left = found->second.blocked_until - now;
  // Whole seconds, rounded up, so that a client that waits as told is heard.
  return std::max(seconds(1), std::chrono::ceil<seconds>(left));
}

std::size_t LoginThrottle::record_failure(std::string_view peer, Clock::time_point now) {
  std::lock_guard lock(mu_);
  auto found = peers_.find(std::string(peer));
  if (found == peers_.end()) {
    make_room(now);
    found = peers_.emplace(std::string(peer), Peer{}).first;
  }
  Peer& entry = found->second;
  if (entry.failures > 0 && forgotten(entry.last_failure, now)) entry = Peer{};
  ++entry.failures;
  entry.last_failure = now;
  if (const seconds delay = delay_after(entry.failures); delay > seconds(0))
    entry.blocked_until = std::max(entry.blocked_until, now + delay);
  return entry.failures;
}

void LoginThrottle::record_success(std::string_view peer) {
  std::lock_guard lock(mu_);
  peers_.erase(std::string(peer));
}

void LoginThrottle::clear() {
  std::lock_guard lock(mu_);
  peers_.clear();
}

void LoginThrottle::make_room(Clock::time_point now) {
  if (peers_.size() < kPeerLimit) return;
  std::erase_if(peers_, [now](const auto& item) {
    return forgotten(item.second.last_failure, now) && now >= item.second.blocked_until;
  });
  if (peers_.size() < kPeerLimit) return;
  const auto oldest = std::min_element(peers_.begin(), peers_.end(), [](const auto& a, const auto& b) {
    return a.second.last_failure < b.second.last_failure;
  });
  peers_.erase(oldest);
}

LoginThrottle& login_throttle() {
  // Never destroyed: a request may still be answered while the process exits.
  static auto* throttle = new LoginThrottle();
  return *throttle;
}

std::string login_peer_key(std::string_view peer_address) {
  const std::string address(peer_address);
  std::array<unsigned char, 16> bytes{};
  if (::inet_pton(AF_INET6, address.c_str(), bytes.data()) != 1) return address;
  // An IPv4 peer seen through an IPv6 socket is one address, not a /64 shared with every other.
  constexpr std::array<unsigned char, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), bytes.begin())) return address;
  return fmt::format("{:02x}{:02x}:{:02x}{:02x}:{:02x}{:02x}:{:02x}{:02x}::/64", bytes[0], bytes[1], bytes[2], bytes[3],
                     bytes[4], bytes[5], bytes[6], bytes[7]);
}

ThrottledLogin throttled_web_login(std::string_view body, const std::optional<std::string>& expected_token,
                                   std::string_view peer_address) {
  auto& throttle = login_throttle();
  const std::string peer = login_peer_key(peer_address);
  const auto now = Clock::now();
  if (const auto wait = throttle.retry_after(peer, now)) return ThrottledLogin{wait, {}};
  WebLoginAnswer answer = web_login(body, expected_token);
  if (answer.refused) {
    const std::size_t failures = throttle.record_failure(peer, now);
    log::warn("ai.auth", fmt::format("控制台登录失败：来自 {}（连续第 {} 次）", peer_address, failures));
  } else {
    throttle.record_success(peer);
  }
  return ThrottledLogin{std::nullopt, std::move(answer)};
}

std::string login_wait_text(seconds wait) { return "登录失败次数过多，请 " + std::to_string(wait.count()) + " 秒后再试"; }

}  // namespace zelt::web_api
