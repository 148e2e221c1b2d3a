// The web console's page through the real `zelt-agent serve`: the main server answers GET /admin
// and the remote listener GET "/", "/ping" and "/admin" with the whole page under the same policy
// as its meta element, its length in bytes, and the footer naming each server's own port; the main
// server's "/" still redirects to it.
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using ::testing::HasSubstr;

TEST_F(Serve, BothServersAnswerTheConsolePageWithItsHeaders) {
  const std::string main = "http://127.0.0.1:" + std::to_string(free_loopback_port());
  const std::string remote_port = std::to_string(free_loopback_port());
  const std::string remote = "http://127.0.0.1:" + remote_port;
  const std::vector<std::pair<std::string, std::string>> settings = {
      {"enabled", "true"}, {"remote_enabled", "true"}, {"http_enabled", "true"}, {"remote_port", remote_port}};
  for (const auto& [key, value] : settings) {
    const RunResult set = run({"config", "set", key, value});
    ASSERT_EQ(set.exit_code, 0) << key << ": " << set.err;
  }
  ASSERT_NO_FATAL_FAILURE(start({"--bind", main.substr(7)}, main));
  bool listening = false;
  for (int i = 0; i < 200 && !listening; ++i) {
    listening = get(remote + "/ping").has_value();
    if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(listening) << "the remote listener never answered on " << remote;

  const struct {
    std::string url;
    std::string port;
  } pages[] = {{main + "/admin", main.substr(main.rfind(':') + 1)},
               {remote + "/", remote_port},
               {remote + "/ping", remote_port},
               {remote + "/admin", remote_port}};
  for (const auto& p : pages) {
    SCOPED_TRACE(p.url);
    const auto page = get(p.url);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(http::find_header(page->headers, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(http::find_header(page->headers, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(http::find_header(page->headers, "X-Frame-Options"), "DENY");
    EXPECT_EQ(http::find_header(page->headers, "Referrer-Policy"), "no-referrer");
    EXPECT_EQ(http::find_header(page->headers, "Content-Length").value_or(""), std::to_string(page->body.size()));
    const std::string policy(http::find_header(page->headers, "Content-Security-Policy").value_or(""));
    ASSERT_THAT(policy, HasSubstr("frame-ancestors 'none'"));
    EXPECT_THAT(page->body, HasSubstr("<meta http-equiv=\"Content-Security-Policy\" content=\"" + policy + "\">"));
    EXPECT_THAT(page->body, HasSubstr(":" + p.port + "</span>"));
    EXPECT_THAT(page->body, HasSubstr("bootAdminApp();"));
  }
  const auto with_query = get(remote + "/?x=1");
  ASSERT_TRUE(with_query);
  EXPECT_EQ(with_query->status, 404);
  const auto root = send(http::Method::Get, main + "/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->status, 307);
  EXPECT_EQ(http::find_header(root->headers, "location").value_or(""), "/admin");
  EXPECT_EQ(interrupt().first, 0);
}

}  // namespace
}  // namespace zelt::testing
