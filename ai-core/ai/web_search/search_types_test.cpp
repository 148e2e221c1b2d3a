#include "ai/web_search/search_types.hpp"

#include <gtest/gtest.h>

namespace zelt::web_search {
namespace {

TEST(FormUrlencode, KeepsUnreservedBytesAndEncodesTheRest) {
  const struct {
    const char* text;
    const char* encoded;
  } cases[] = {{"a b&x", "a+b%26x"},     {"中", "%E4%B8%AD"}, {"+", "%2B"},
               {"AZaz09-._~", "AZaz09-._~"}, {"a/b?c=d", "a%2Fb%3Fc%3Dd"}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(form_urlencode(c.text), c.encoded);
  }
}

TEST(MissingCredentialText, NamesTheProviderInEitherLanguage) {
  EXPECT_EQ(missing_credential_text("Bing", true), "Configure the Bing API key in AI setup → Web search");
  EXPECT_EQ(missing_credential_text("Brave", false), "请在 AI 初始化 → 联网搜索 中配置 Brave API Key");
}

TEST(BuildSearchClient, CarriesTheUserAgentAndTheTotalBound) {
  SearchTransport transport;
  transport.timeout = std::chrono::milliseconds(1234);
  const auto client = build_search_client(transport);
  EXPECT_EQ(client->options().user_agent, "Zelt Agent/0.1 (desktop; +https://zelt-agent.dev)");
  EXPECT_EQ(client->options().timeout, std::chrono::milliseconds(1234));
  EXPECT_EQ(default_search_transport().timeout, std::chrono::seconds(25));
  EXPECT_EQ(default_search_transport().endpoints.arxiv_api, "http://export.arxiv.org");
}

}  // namespace
}  // namespace zelt::web_search
