// Test helper: the web API's router served on a free loopback port, as the agent server serves it
// (the loopback middleware first), and a client that talks to it. A request can name another
// `Host`, which makes it count as coming from outside. Tests only.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/server/router_test_server.hpp"
#include "agent/server/web_api/web_api_router.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/secret_guard/vault_operations.hpp"
#include "base/http/http_client.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::web_api::testing {

using namespace std::chrono_literals;

class WebApiServer : public ::testing::Test {
 protected:
  void TearDown() override { stop(); }

  // Serves the web API with `state`; `extra` may add routes of the table through add_web_route.
  void start(WebApiState state = {}, const std::function<void(server::Router&, const WebApiState&)>& extra = {}) {
    server::Router router = web_api_router(state);
    if (extra) extra(router, state);
    served_.start(std::move(router));
  }
  void stop() { served_.stop(); }
  const server::Router& router() const { return served_.router(); }

  http::HttpResponse send(http::Method method, const std::string& path, http::Headers headers = {},
                          std::string body = {}) const {
    http::HttpRequest r;
    r.method = method;
    r.url = served_.url(path);
    r.headers = std::move(headers);
    r.body = std::move(body);
    r.timeout = 10s;
    r.max_redirects = 0;
    auto sent = client_.send(r);
    EXPECT_TRUE(sent);
    return sent ? *sent : http::HttpResponse{};
  }
  // A JSON POST; `headers` come after the content type.
  http::HttpResponse post(const std::string& path, const nlohmann::json& body, http::Headers headers = {}) const {
    headers.insert(headers.begin(), {"Content-Type", "application/json"});
    return send(http::Method::Post, path, std::move(headers), body.dump());
  }
  http::HttpResponse get(const std::string& path, http::Headers headers = {}) const {
    return send(http::Method::Get, path, std::move(headers));
  }
  static nlohmann::json body_of(const http::HttpResponse& r) {
    return nlohmann::json::parse(r.body, nullptr, false);
  }

  static void set_admin_password(const std::string& password) {
    auto config = config_store::load_ai_config();
    config.remote.admin_password = password;
    ASSERT_TRUE(config_store::save_ai_config(config));
  }

  server::testing::RouterTestServer served_;
  http::HttpClient client_{[] {
    http::HttpClientOptions o;
    o.proxy.mode = http::ProxyMode::None;
    return o;
  }()};
};

// A fresh temporary folder (by its canonical path, as the routes report paths) holding the folder
// "home", which is $HOME while the object lives.
class TemporaryHome {
 public:
  TemporaryHome()
      : root_(std::filesystem::canonical(dir_.path())), home_(made(root_ / "home")), home_env_("HOME", home_.string()) {}
  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& home() const { return home_; }

 private:
  static std::filesystem::path made(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    return folder;
  }
  zelt::testing::ScopedTempDir dir_;
  std::filesystem::path root_;
  std::filesystem::path home_;
  zelt::testing::ScopedEnv home_env_;
};

// Runs `work` while this process may write files of at most `bytes` bytes (a longer write fails
// with "File too large" instead of raising SIGXFSZ): a write that fails half-way, whoever runs
// the tests (the root user passes every permission check).
template <class Work>
auto with_file_size_limit(rlim_t bytes, Work work) {
  rlimit old{};
  EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = bytes;
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto result = work();
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  return result;
}

// A request header that makes the server see the peer as outside the machine.
inline const http::Header kFromLan{"Host", "192.168.1.20"};

}  // namespace zelt::web_api::testing
