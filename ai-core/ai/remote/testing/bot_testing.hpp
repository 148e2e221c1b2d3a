// Test helpers of the chat bots' tests: an HTTP client that reaches loopback servers directly
// (never through a proxy of the environment), the requests of a loopback platform that a bot's
// loop sent among its others, and how many lines of the log's tail hold a text.
// Header-only; tests only.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/http/http_client.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "log/log.hpp"

namespace zelt::remote::testing {

inline http::HttpClient direct_bot_client() {
  http::HttpClientOptions options;
  options.proxy.mode = http::ProxyMode::None;
  return http::HttpClient(options);
}

// The requests `server` received that `wanted` accepts, once there is at least one or `limit` has
// passed.
inline std::vector<http::testing::RecordedRequest> bot_requests_when_sent(
    const http::testing::ScriptedHttpServer& server,
    const std::function<bool(const http::testing::RecordedRequest&)>& wanted,
    std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::vector<http::testing::RecordedRequest> found;
    for (auto& request : server.requests())
      if (wanted(request)) found.push_back(std::move(request));
    if (!found.empty() || std::chrono::steady_clock::now() >= until) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

inline std::size_t bot_log_count(std::string_view text) {
  std::size_t count = 0;
  for (const auto& line : log::read_main_log_tail(400))
    if (line.find(text) != std::string::npos) ++count;
  return count;
}

}  // namespace zelt::remote::testing
