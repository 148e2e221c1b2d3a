// Test helpers of the chat bots' tests: an HTTP client that reaches loopback servers directly
// (never through a proxy of the environment), and how many lines of the log's tail hold a text.
// Header-only; tests only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/http/http_client.hpp"
#include "log/log.hpp"

namespace zelt::remote::testing {

inline http::HttpClient direct_bot_client() {
  http::HttpClientOptions options;
  options.proxy.mode = http::ProxyMode::None;
  return http::HttpClient(options);
}

inline std::size_t bot_log_count(std::string_view text) {
  std::size_t count = 0;
  for (const auto& line : log::read_main_log_tail(400))
    if (line.find(text) != std::string::npos) ++count;
  return count;
}

}  // namespace zelt::remote::testing
