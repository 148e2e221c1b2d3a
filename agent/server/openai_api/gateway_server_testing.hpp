// Test helper: the gateway's router served on a free loopback port as the agent server serves it
// (the loopback middleware first), a scripted OpenAI-compatible upstream behind the configured
// API profile, and a client. Tests only.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/server/router_test_server.hpp"
#include "agent/server/openai_api/model_list.hpp"
#include "agent/server/openai_api/openai_gateway_router.hpp"
#include "agent/server/openai_api/rate_limiter.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/config/api_profile.hpp"
#include "ai/config_store/config_store.hpp"
#include "base/http/http_client.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::openai_api::testing {

using namespace std::chrono_literals;

// A request header that makes the server see the peer as outside the machine.
inline const http::Header kFromLan{"Host", "192.168.1.20"};

class GatewayServer : public ::testing::Test {
 protected:
  void SetUp() override {
    gateway_rate_limiter().clear();
    model_list_cache().clear();
    // A profile of its own per test: a failing upstream of one test cannot cool down the next's.
    static std::atomic<int> serial{0};
    config::ApiProfile p = config::new_api_profile("up" + std::to_string(serial++), "Upstream");
    p.base_url = upstream.url("/v1");
    p.api_key = "sk-test";
    p.model = "gpt-4o-mini";
    config.enabled = true;
    config.api_profiles = {p};
    config.active_api_id = p.id;
    // The model sees only the requests a test scripts: no intent classifier of its own.
    config.task.intent_classifier.mode = config::IntentClassifierMode::Off;
    save();
  }
  void TearDown() override { stop(); }

  void save() { ASSERT_TRUE(config_store::save_ai_config(config)); }

  // Serves the router of `state`; without `body_limit`, the limit the configuration gives.
  void start(GatewayState state = {}, std::optional<std::size_t> body_limit = 65536) {
    served_.start(body_limit ? openai_gateway_router(state, *body_limit) : openai_gateway_router(state));
  }
  void stop() { served_.stop(); }

  std::string url(const std::string& path) const { return served_.url(path); }
  http::HttpRequest request(http::Method method, const std::string& path, http::Headers headers,
                            std::string body) const {
    http::HttpRequest r;
    r.method = method;
    r.url = url(path);
    r.headers = std::move(headers);
    r.body = std::move(body);
    r.timeout = 20s;
    r.max_redirects = 0;
    return r;
  }
  http::HttpResponse send(http::Method method, const std::string& path, http::Headers headers = {},
                          std::string body = {}) const {
    auto sent = client_.send(request(method, path, std::move(headers), std::move(body)));
    EXPECT_TRUE(sent);
    return sent ? *sent : http::HttpResponse{};
  }
  http::HttpResponse chat(const nlohmann::json& body, http::Headers headers = {}) const {
    headers.insert(headers.begin(), {"Content-Type", "application/json"});
    return send(http::Method::Post, "/v1/chat/completions", std::move(headers), body.dump());
  }
  http::HttpResponse models(http::Headers headers = {}) const {
    return send(http::Method::Get, "/v1/models", std::move(headers));
  }
  static nlohmann::json body_of(const http::HttpResponse& r) { return nlohmann::json::parse(r.body, nullptr, false); }
  static nlohmann::json hello(const std::string& model = "assistant", bool stream = false) {
    return {{"model", model}, {"messages", {{{"role", "user"}, {"content", "hi"}}}}, {"stream", stream}};
  }

  http::testing::ScriptedHttpServer upstream;
  config::AiConfig config;
  server::testing::RouterTestServer served_;
  http::HttpClient client_{[] {
    http::HttpClientOptions o;
    o.proxy.mode = http::ProxyMode::None;
    return o;
  }()};
};

}  // namespace zelt::openai_api::testing
