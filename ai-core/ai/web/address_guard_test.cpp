#include "ai/web/address_guard.hpp"

#include <gtest/gtest.h>

#include "ai/web/fake_resolver_testing.hpp"

namespace zelt::web {
namespace {

template <typename T>
std::string error_text(const std::expected<T, std::string>& r) {
  return r ? std::string("<accepted>") : r.error();
}

std::string refusal(const std::string& detail) {
  return "目标为内网/本机地址（" + detail +
         "），已阻止——仅允许公网地址。确需访问内网请将域名加入 web_search.fetch_ssrf_allowlist 白名单。";
}

TEST(IsInternalAddress, FollowsTheTableAndJudgesEmbeddedIpv4ByItsAddress) {
  const struct {
    const char* address;
    bool internal;
  } cases[] = {
      {"10.0.0.1", true},          {"127.8.9.10", true},      {"172.16.0.1", true},
      {"172.31.255.255", true},    {"172.32.0.1", false},     {"172.15.0.1", false},
      {"192.168.1.1", true},       {"169.254.169.254", true}, {"0.0.0.0", true},
      {"0.1.2.3", false},          {"255.255.255.255", true}, {"192.0.2.7", true},
      {"198.51.100.1", true},      {"203.0.113.9", true},     {"100.1.2.3", true},
      {"101.1.2.3", false},        {"8.8.8.8", false},        {"::", true},
      {"::1", true},               {"fc00::1", true},         {"fd12::1", true},
      {"fe80::1", true},           {"febf::1", true},         {"fec0::1", false},
      {"2001:db8::1", false},      {"::ffff:10.0.0.1", true}, {"::ffff:127.0.0.1", true},
      {"::ffff:8.8.8.8", false},   {"::10.0.0.1", true},      {"64:ff9b::7f00:1", true},
      {"2606:4700::1111", false},  {"not an address", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(is_internal_address(c.address), c.internal);
  }
}

TEST(CheckUrlNotPrivate, RefusesInternalTargetsWithTheGuardText) {
  testing::FakeResolver resolver;
  resolver.add("mixed.example", {"93.184.216.34", "10.9.8.7", "192.168.0.2"});
  resolver.add("public.example", {"93.184.216.34", "2606:2800:220:1::1"});
  resolver.add("empty.example", {});
  const std::vector<std::string> none;
  const struct {
    const char* url;
    std::optional<std::string> error;
  } cases[] = {
      {"http://127.0.0.1:8080/x", refusal("127.0.0.1")},
      {"https://10.1.2.3/", refusal("10.1.2.3")},
      {"http://192.168.1.1", refusal("192.168.1.1")},
      {"http://100.1.2.3/", refusal("100.1.2.3")},
      {"http://172.32.0.1/", std::nullopt},
      {"http://2130706433/", refusal("127.0.0.1")},  // the client's parser reads it as 127.0.0.1
      {"http://[::1]:8080/", refusal("::1")},
      {"http://[::ffff:10.0.0.1]/", refusal("::ffff:10.0.0.1")},
      {"http://[2606:4700::1111]/", std::nullopt},
      {"https://mixed.example/page",
       refusal("93.184.216.34, 10.9.8.7, 192.168.0.2（含内网 10.9.8.7）")},
      {"https://public.example/", std::nullopt},
      {"https://empty.example/", "DNS 未返回任何地址"},
      {"https://unknown.example/", "DNS 解析失败: Name or service not known"},
      {"mailto:someone@example.com", "URL 缺少主机名"},
      {"not a url", "URL 解析失败: Bad scheme"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto checked = check_url_not_private(c.url, none, resolver);
    if (c.error)
      EXPECT_EQ(error_text(checked), *c.error);
    else
      EXPECT_TRUE(checked) << checked.error();
  }
}

TEST(CheckUrlNotPrivate, AllowlistAdmitsDomainsAndSubdomainsWithoutResolving) {
  testing::FakeResolver resolver;
  resolver.add("intranet.corp", {"10.0.0.5"});
  resolver.add("notcorp.example", {"10.0.0.6"});
  const std::vector<std::string> allowlist{"localhost", "  ..Corp.Example ", "   ", "intranet.corp"};
  const struct {
    const char* url;
    bool passes;
  } cases[] = {
      {"http://localhost:3000/", true},
      {"http://corp.example/", true},
      {"http://WIKI.corp.example/x", true},
      {"http://notcorp.example/", false},  // ends in the same letters, but is another name
      {"http://intranet.corp/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(check_url_not_private(c.url, allowlist, resolver).has_value(), c.passes);
  }
  EXPECT_EQ(resolver.lookups(), 1);  // only notcorp.example was resolved
}

TEST(GuardUrl, ReportsTheAddressesItCheckedForPinning) {
  testing::FakeResolver resolver;
  resolver.add("public.example", {"93.184.216.34"});
  const auto guarded = guard_url("https://Public.Example/a", {}, resolver);
  ASSERT_TRUE(guarded);
  EXPECT_EQ(guarded->host, "public.example");
  EXPECT_EQ(guarded->port, 443);
  EXPECT_EQ(guarded->addresses, std::vector<std::string>{"93.184.216.34"});
  const auto explicit_port = guard_url("http://public.example:8443/", {}, resolver);
  ASSERT_TRUE(explicit_port);
  EXPECT_EQ(explicit_port->port, 8443);
  const auto literal = guard_url("http://8.8.8.8/", {}, resolver);
  ASSERT_TRUE(literal);
  EXPECT_TRUE(literal->addresses.empty());
}

TEST(RedirectGuardPolicy, FollowsFiveChecksEveryTargetAndStopsTheSixth) {
  testing::FakeResolver resolver;
  resolver.add("next.example", {"93.184.216.34"});
  const auto policy = redirect_guard_policy({"allowed.internal"}, resolver);
  const auto followed = policy("https://next.example/b", 0);
  ASSERT_TRUE(followed);
  ASSERT_EQ(followed->pins.size(), 1u);
  EXPECT_EQ(followed->pins[0], (http::HostPin{"next.example", 443, {"93.184.216.34"}}));
  EXPECT_TRUE(policy("https://next.example/b", 4));
  EXPECT_EQ(error_text(policy("https://next.example/b", 5)), "重定向次数过多（>5 跳），已停止");
  EXPECT_EQ(error_text(policy("http://10.0.0.1/", 0)), refusal("10.0.0.1"));
  const auto exempt = policy("http://allowed.internal/", 0);
  ASSERT_TRUE(exempt);
  EXPECT_TRUE(exempt->pins.empty());
}

}  // namespace
}  // namespace zelt::web
