// The console login's defence against guessing: failed attempts slow down per peer. The first
// few failures of a peer are answered at once; each further one makes the peer wait, longer each
// time, and from many on the peer waits a whole minute before each try. A waiting peer is answered
// 429 with `Retry-After` at once, before its password is looked at: nothing sleeps, so no worker
// thread is held and other peers (the right password from elsewhere) are answered as usual. A
// right answer, or a quiet quarter of an hour, forgets the peer's failures. Any thread; one
// mutex, held for one lookup or change.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "agent/server/web_api/web_session.hpp"

namespace zelt::web_api {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  // So many failures are answered without a wait.
  static constexpr std::size_t kFreeFailures = 5;
  // From this many failures on, the peer waits the lockout before each try.
  static constexpr std::size_t kLockoutFailures = 20;
  static constexpr std::chrono::seconds kLockout{60};
  // The longest wait before the lockout.
  static constexpr std::chrono::seconds kLongestDelay{30};
  // A peer without a failure for this long starts afresh.
  static constexpr std::chrono::minutes kForgetAfter{15};
  // At most so many peers are tracked; a new one first drops those with nothing left to count,
  // then the one that failed longest ago.
  static constexpr std::size_t kPeerLimit = 4096;

  // How long `peer` must still wait before an attempt of it is heard (at least one second);
  // nothing when it may try now.
  std::optional<std::chrono::seconds> retry_after(std::string_view peer, Clock::time_point now);

  // Counts a refused attempt of `peer` and starts its wait when it has failed too often; gives the
  // number of its failures not yet forgotten, this one included.
  std::size_t record_failure(std::string_view peer, Clock::time_point now);

  // A right password or token from `peer`: its failures are forgotten.
  void record_success(std::string_view peer);

  // Forgets every peer (tests that share the process-wide throttle).
  void clear();

 private:
  struct Peer {
    std::size_t failures = 0;
    Clock::time_point last_failure{};
    Clock::time_point blocked_until{};
  };
  void make_room(Clock::time_point now);

  std::mutex mu_;
  std::unordered_map<std::string, Peer> peers_;  // guarded by mu_
};

// The process-wide throttle of POST /api/auth.
LoginThrottle& login_throttle();

// The key under which a peer's failures count: an IPv4 address as it is, an IPv6 address by its
// first 64 bits (one host holds the whole /64) unless it is an IPv4-mapped one, anything else as
// it is.
std::string login_peer_key(std::string_view peer_address);

// One console login behind the process-wide throttle, for both servers: the peer's wait when it
// must still wait (its password is not looked at), else the answer of `web_login`; a refused
// login counts against the peer and is logged with its address (never with what was sent).
struct ThrottledLogin {
  std::optional<std::chrono::seconds> retry_after;
  WebLoginAnswer answer;
};
ThrottledLogin throttled_web_login(std::string_view body, const std::optional<std::string>& expected_token,
                                   std::string_view peer_address);

// The refusal text of a peer that must wait `wait`.
std::string login_wait_text(std::chrono::seconds wait);

}  // namespace zelt::web_api
