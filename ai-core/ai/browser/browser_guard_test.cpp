#include "ai/browser/browser_guard.hpp"

#include <gtest/gtest.h>

#include "ai/web/fake_resolver_testing.hpp"

namespace zelt::browser {
namespace {

using web::testing::FakeResolver;

std::string internal(const std::string& detail) { return web::internal_address_refusal(detail); }

// One row per request the browser may make; the agent's server listens on 127.0.0.1:9876 and the
// allow-list admits "intranet.test" and "localhost".
TEST(BrowserGuard, RequestsArePublicAndNeverTheAgentsOwnServer) {
  FakeResolver resolver;
  resolver.add("example.com", {"93.184.216.34"});
  resolver.add("rebind.test", {"93.184.216.34", "10.0.0.7"});
  resolver.add("localhost", {"127.0.0.1", "::1"});
  const BrowserGuard guard{.fetch = {.allowlist = {"intranet.test", "localhost"}, .resolver = &resolver},
                           .own_server = "127.0.0.1:9876"};
  const struct {
    const char* url;
    std::optional<std::string> refusal;  // none: allowed
  } cases[] = {
      {"https://example.com/page", std::nullopt},
      {"http://example.com:9876/", std::nullopt},  // the server's port on another machine
      {"data:text/html,hi", std::nullopt},
      {"about:blank", std::nullopt},
      {"http://127.0.0.1:8080/", internal("127.0.0.1")},
      {"http://169.254.169.254/latest/meta-data/", internal("169.254.169.254")},
      {"http://[::1]:9876/api/vault", internal("::1")},
      {"ws://127.0.0.1:9876/ide", internal("127.0.0.1")},
      {"http://rebind.test/", internal("93.184.216.34, 10.0.0.7（含内网 10.0.0.7）")},
      {"file:///etc/passwd", "URL 缺少主机名"},
      {"http://nowhere.test/", "DNS 解析失败: Name or service not known"},
      // Allow-listed names pass the public-address check, but never reach the agent's server.
      {"http://intranet.test:8080/", std::nullopt},
      {"http://localhost:8080/", std::nullopt},
      {"http://localhost:9876/api/vault/value", internal("localhost:9876 为本程序自身的服务")},
      {"http://intranet.test:9876/api/vault", internal("intranet.test:9876 为本程序自身的服务")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto checked = check_browser_request(c.url, guard);
    if (!c.refusal)
      EXPECT_TRUE(checked.has_value()) << checked.error();
    else
      EXPECT_EQ(checked, std::unexpected(*c.refusal));
  }
}

// With the loopback allow-listed, the own server is still refused under every name of this
// machine, and other loopback ports open.
TEST(BrowserGuard, TheOwnServerIsRefusedWhateverAddressNamesIt) {
  FakeResolver resolver;
  for (const char* bind : {"127.0.0.1:9876", "0.0.0.0:9876", "[::1]:9876"}) {
    SCOPED_TRACE(bind);
    const BrowserGuard guard{.fetch = {.allowlist = {"127.0.0.1", "0.0.0.0", "[::1]", "::1"}, .resolver = &resolver},
                             .own_server = std::string(bind)};
    EXPECT_TRUE(check_browser_request("http://127.0.0.1:9877/", guard).has_value());
    for (const char* url : {"http://127.0.0.1:9876/api/vault/value", "http://0.0.0.0:9876/", "http://[::1]:9876/"}) {
      SCOPED_TRACE(url);
      const auto checked = check_browser_request(url, guard);
      ASSERT_FALSE(checked.has_value());
      EXPECT_NE(checked.error().find(":9876 为本程序自身的服务"), std::string::npos) << checked.error();
    }
  }
}

}  // namespace
}  // namespace zelt::browser
