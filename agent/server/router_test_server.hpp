// Test helper: a router served on a free loopback port as the agent server serves it (the
// loopback middleware first, blocking routes on the workers), on a thread of its own until
// `stop`. Tests only.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "agent/server/access.hpp"
#include "agent/server/http_listener.hpp"
#include "agent/server/router.hpp"
#include "agent/server/server_options.hpp"

namespace zelt::server::testing {

class RouterTestServer {
 public:
  ~RouterTestServer() { stop(); }

  // Serves `router` (a running one is stopped first). A failed bind fails the test.
  void start(Router router) {
    stop();
    router_ = std::move(router);
    auto bound = HttpListener::bind(
        *parse_socket_address("127.0.0.1:0"),
        [this](Request& r) {
          loopback_scope_middleware(r);
          return router_.dispatch(r);
        },
        ListenerOptions{}, [this](const Request& r) { return router_.may_block(r); });
    ASSERT_TRUE(bound) << bound.error().message;
    listener_ = std::move(*bound);
    served_ = std::async(std::launch::async, [this] { listener_->serve({}); });
  }

  // Shuts the listener down and waits for it (at most 10 s).
  void stop() {
    if (!listener_) return;
    listener_->shutdown();
    EXPECT_EQ(served_.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    listener_.reset();
  }

  std::uint16_t port() const { return listener_->port(); }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port()) + path; }
  // The router being served (its route list, for tests that probe every route).
  const Router& router() const { return router_; }

 private:
  Router router_;
  std::unique_ptr<HttpListener> listener_;
  std::future<void> served_;
};

}  // namespace zelt::server::testing
