// Test helper: a POST request carrying `body` with the given content type, as the body readers
// receive it.
#pragma once

#include <string>
#include <utility>

#include "agent/server/http_exchange.hpp"

namespace zelt::web_api::testing {

inline server::Request json_request(std::string body, std::string content_type = "application/json") {
  server::Request r;
  r.method = server::Method::Post;
  r.headers.emplace_back("Content-Type", std::move(content_type));
  r.body = std::move(body);
  return r;
}

}  // namespace zelt::web_api::testing
