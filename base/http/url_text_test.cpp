#include "base/http/url_text.hpp"

#include <gtest/gtest.h>

namespace zelt::http {
namespace {

TEST(UrlText, StripsCredentialsFromTheAuthorityOnly) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"https://user:secret@api.example.com/v1?key=1", "https://api.example.com/v1?key=1"},
      {"http://token@127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"https://a:b@c@host/x", "https://host/x"},
      {"https://host/path@not-credentials", "https://host/path@not-credentials"},
      {"https://host?q=a@b", "https://host?q=a@b"},
      {"no scheme user:pw@host", "no scheme user:pw@host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(strip_url_credentials(c.url), c.shown);
  }
}

TEST(UrlText, OriginKeyNamesSchemeHostAndPort) {
  const struct {
    const char* url;
    const char* key;
  } cases[] = {
      {"https://API.Example.com/v1/chat", "https://api.example.com:443"},
      {"http://example.com?x", "http://example.com:80"},
      {"http://u:p@127.0.0.1:9000/a", "http://127.0.0.1:9000"},
      {"http://[::1]/x", "http://[::1]:80"},
      {"https://[::1]:8443/x", "https://[::1]:8443"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(url_origin_key(c.url), c.key);
  }
}

}  // namespace
}  // namespace zelt::http

namespace zelt::http {
namespace {

TEST(UrlText, PercentEncodingOfQueryValuesAndPathSegments) {
  const struct {
    const char* text;
    const char* form;
    const char* component;
  } cases[] = {{"a-b._~Z9", "a-b._~Z9", "a-b._~Z9"},
               {"a @b", "a+%40b", "a%20%40b"},
               {"x/y?z&w=1", "x%2Fy%3Fz%26w%3D1", "x%2Fy%3Fz%26w%3D1"},
               {"中", "%E4%B8%AD", "%E4%B8%AD"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(form_urlencode(c.text), c.form);
    EXPECT_EQ(percent_encode_component(c.text), c.component);
  }
}

}  // namespace
}  // namespace zelt::http
