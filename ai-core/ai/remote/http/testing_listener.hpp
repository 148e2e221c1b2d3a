// Test helpers of the remote HTTP listener: a configuration the tests change, a listener on a
// loopback port of the system's choosing, and a raw client that sends bytes and reads the answer
// until the server closes. Header-only; tests only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ai/config/ai_config.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/remote/http/remote_listener.hpp"

namespace zelt::remote_http::testing {

// The configuration every `current_ai_config` of the test binary reads.
inline std::mutex& config_mutex() {
  static std::mutex mu;
  return mu;
}
inline config::AiConfig& test_config() {
  static config::AiConfig config;
  return config;
}
inline void use_test_config() {
  static const bool installed = [] {
    config_store::install_config_hooks(
        [] {
          const std::lock_guard lock(config_mutex());
          return std::make_shared<const config::AiConfig>(test_config());
        },
        [](const config::AiConfig& config) -> Result<void> {
          const std::lock_guard lock(config_mutex());
          test_config() = config;
          return {};
        });
    return true;
  }();
  (void)installed;
}
inline void change_test_config(const std::function<void(config::AiConfig&)>& change) {
  use_test_config();
  const std::lock_guard lock(config_mutex());
  change(test_config());
}

// Starts a listener on 127.0.0.1 port 0; its port, or 0 when it did not bind.
inline std::uint16_t start_test_listener(RemoteListenerOptions options = {},
                                         const std::optional<std::string>& cert = std::nullopt,
                                         const std::optional<std::string>& key = std::nullopt,
                                         std::uint16_t port = 0) {
  use_test_config();
  auto bound = std::make_shared<std::promise<std::uint16_t>>();
  std::future<std::uint16_t> result = bound->get_future();
  options.on_bound = [bound](std::uint16_t p) { bound->set_value(p); };
  if (!start_remote_webhook_server("127.0.0.1", port, cert, key, std::move(options))) return 0;
  return result.get();
}

inline int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Waits until something listens on `port` (a listener started without a bound-port callback binds
// on its own thread); whether it came up within a few seconds.
inline bool wait_until_listening(std::uint16_t port) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int fd = connect_loopback(port);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    ::usleep(20'000);
  }
  return false;
}

inline std::string read_to_end(int fd) {
  std::string answer;
  char chunk[4096];
  while (true) {
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    answer.append(chunk, static_cast<std::size_t>(got));
  }
  return answer;
}

inline void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Sends `request` whole, ends the sending side when `close_sending`, and reads the answer.
inline std::string raw_exchange(std::uint16_t port, std::string_view request, bool close_sending = false) {
  const int fd = connect_loopback(port);
  if (fd < 0) return "<no connection>";
  send_all(fd, request);
  if (close_sending) ::shutdown(fd, SHUT_WR);
  std::string answer = read_to_end(fd);
  ::close(fd);
  return answer;
}

}  // namespace zelt::remote_http::testing
