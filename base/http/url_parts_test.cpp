#include "base/http/url_parts.hpp"

#include <gtest/gtest.h>

namespace zelt::http {
namespace {

TEST(UrlParts, TakesAnAbsoluteAddressApart) {
  const auto parts = parse_absolute_url("HTTPS://example.com:8443/a/b?x=1");
  ASSERT_TRUE(parts) << parts.error().message;
  EXPECT_EQ(parts->scheme, "https");
  EXPECT_EQ(parts->host, "example.com");
  EXPECT_EQ(parts->port, "8443");
  EXPECT_EQ(parts->path, "/a/b");
  EXPECT_EQ(parts->query, "x=1");

  const auto v6 = parse_absolute_url("ftp://[::1]/f");
  ASSERT_TRUE(v6) << v6.error().message;
  EXPECT_EQ(v6->scheme, "ftp");
  EXPECT_EQ(v6->host, "[::1]");
  EXPECT_FALSE(v6->port.has_value());
}

TEST(UrlParts, RefusesWhatIsNoAbsoluteAddress) {
  for (const char* text : {"", " ", "example.com/x", "/relative/path", "https://exa mple.com/"}) {
    SCOPED_TRACE(text);
    const auto parts = parse_absolute_url(text);
    ASSERT_FALSE(parts);
    EXPECT_FALSE(parts.error().message.empty());
  }
}

TEST(UrlParts, AppendsFormEncodedPairsAfterAnExistingQuery) {
  const struct {
    const char* url;
    const char* expected;
  } cases[] = {
      {"https://h/m.json?x=1", "https://h/m.json?x=1&current=1.0+20&channel=a%26b"},
      {"https://h/m.json", "https://h/m.json?current=1.0+20&channel=a%26b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto joined = append_query_pairs(c.url, {{"current", "1.0 20"}, {"channel", "a&b"}});
    ASSERT_TRUE(joined) << joined.error().message;
    EXPECT_EQ(*joined, c.expected);
  }
}

}  // namespace
}  // namespace zelt::http
