// Test helper of the probe and health-check tests: a scripted response that the server holds
// back before its status line until the test opens its gate, standing for a server that does not
// answer in time. Tests only.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::task_workers::testing {

struct HeldResponse {
  std::shared_ptr<http::testing::Gate> gate = std::make_shared<http::testing::Gate>();
  http::testing::ScriptedResponse response;
};

// `status` with `body`, written only once `gate` is opened.
inline HeldResponse held_response(int status, std::string body) {
  HeldResponse held;
  held.response = http::testing::ScriptedResponse::text(status, std::move(body));
  held.response.before_head = {http::testing::WaitFor{held.gate}};
  return held;
}

}  // namespace zelt::task_workers::testing
