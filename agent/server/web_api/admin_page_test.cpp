#include "agent/server/web_api/admin_page.hpp"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "agent/server/web_api/web_api_server_test.hpp"
#include "ai/web_console/page/console_page.hpp"

namespace zelt::web_api {
namespace {

class AdminPage : public testing::WebApiServer {
 protected:
  void SetUp() override {
    start({}, [](server::Router& router, const WebApiState&) { add_admin_page_routes(router, 4321); });
  }
  void TearDown() override {
    ::unsetenv("ZELT_AGENT_BILLING_PORTAL_URL");
    WebApiServer::TearDown();
  }
};

TEST_F(AdminPage, CarriesTheFourHeadersAndThePolicyOfItsMetaTag) {
  for (const auto& headers : {http::Headers{}, http::Headers{testing::kFromLan}}) {
    const auto page = get("/admin", headers);
    EXPECT_EQ(page.status, 200);
    const auto policy = http::find_header(page.headers, "Content-Security-Policy");
    ASSERT_TRUE(policy);
    EXPECT_EQ(*policy, web_console::console_content_security_policy(web_console::console_origins()));
    EXPECT_EQ(http::find_header(page.headers, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(http::find_header(page.headers, "X-Frame-Options"), "DENY");
    EXPECT_EQ(http::find_header(page.headers, "Referrer-Policy"), "no-referrer");
    EXPECT_EQ(http::find_header(page.headers, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("content=\"" + std::string(*policy) + "\""), std::string::npos);
  }
  const std::string policy = web_console::console_content_security_policy(web_console::console_origins());
  EXPECT_TRUE(policy.starts_with("default-src 'self'; script-src 'self' 'unsafe-inline' https://"));
  EXPECT_TRUE(policy.ends_with("; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; form-action 'self'"));
  EXPECT_EQ(std::count(policy.begin(), policy.end(), ';'), 9);
}

TEST_F(AdminPage, BillingRedirectsToTheConfiguredAddress) {
  const struct {
    const char* value;
    int status;
    std::string body;
    const char* location;
  } cases[] = {
      {nullptr, 404, "billing portal is not configured (set ZELT_AGENT_BILLING_PORTAL_URL)", nullptr},
      {"   ", 404, "billing portal is not configured (set ZELT_AGENT_BILLING_PORTAL_URL)", nullptr},
      {"  https://pay.example/portal  ", 307, "", "https://pay.example/portal"},
      {"http://pay.example", 307, "", "http://pay.example"},
      {"https://pay.example/a b", 500, "ZELT_AGENT_BILLING_PORTAL_URL 含空白或控制字符", nullptr},
      {"https://pay.example/\ta", 500, "ZELT_AGENT_BILLING_PORTAL_URL 含空白或控制字符", nullptr},
      {"https://pay.example/\xc2\x85" "a", 500, "ZELT_AGENT_BILLING_PORTAL_URL 含空白或控制字符", nullptr},
      {"https://pay.example/\x7f" "a", 500, "ZELT_AGENT_BILLING_PORTAL_URL 含空白或控制字符", nullptr},
      {"HTTPS://pay.example", 500, "ZELT_AGENT_BILLING_PORTAL_URL 只支持 http/https", nullptr},
      {"pay.example", 500, "ZELT_AGENT_BILLING_PORTAL_URL 只支持 http/https", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) {
      ::setenv("ZELT_AGENT_BILLING_PORTAL_URL", c.value, 1);
    } else {
      ::unsetenv("ZELT_AGENT_BILLING_PORTAL_URL");
    }
    const auto r = get("/billing");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    const auto location = http::find_header(r.headers, "Location");
    EXPECT_EQ(location.has_value(), c.location != nullptr);
    if (c.location && location) {
      EXPECT_EQ(*location, c.location);
    }
  }
}

}  // namespace
}  // namespace zelt::web_api
