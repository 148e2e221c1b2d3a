#include "ai/web_search/keyed_providers.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/web_search/search_testing.hpp"

namespace zelt::web_search {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;

class KeyedProviders : public ::testing::Test {
 protected:
  http::testing::RecordedRequest only_request() const {
    const auto requests = server.requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? http::testing::RecordedRequest{} : requests[0];
  }

  ScriptedHttpServer server;
  SearchTransport transport = testing::transport_to(server);
};

TEST_F(KeyedProviders, BraveSendsTheTrimmedKeyAndMapsTheResults) {
  server.push(ScriptedResponse::json(200, R"({"web":{"results":[
      {"title":"One","url":"https://a.example/1","description":"first"},
      {"title":7,"url":"https://a.example/2"},
      {"title":"","url":5,"description":"third"},
      {"title":"Four"}]}})"));
  const auto hits = search_brave("a b&x", 3, "  brave-key \n", false, transport);
  ASSERT_TRUE(hits) << hits.error();
  const std::vector<WebSearchResult> expected{
      {"One", "https://a.example/1", "first"}, {"无标题", "https://a.example/2", ""}, {"", "", "third"}};
  EXPECT_EQ(*hits, expected);
  const auto request = only_request();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/res/v1/web/search?q=a+b%26x&count=3");
  EXPECT_EQ(request.header("X-Subscription-Token"), "brave-key");
  EXPECT_EQ(request.header("Accept"), "application/json");
  EXPECT_EQ(request.header("User-Agent"), "Zelt Agent/0.1 (desktop; +https://zelt-agent.dev)");
}

TEST_F(KeyedProviders, BingFailsOnAStatusAndMapsAMissingArrayToNoHits) {
  const struct {
    int status;
    const char* error;
  } cases[] = {{403, "Bing API HTTP 403 Forbidden"}, {503, "Bing API HTTP 503 Service Unavailable"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    server.push(ScriptedResponse::json(c.status, R"({"webPages":{"value":[{"name":"x"}]}})"));
    const auto hits = search_bing("q", 5, "k", false, transport);
    ASSERT_FALSE(hits);
    EXPECT_EQ(hits.error(), c.error);
  }
  server.push(ScriptedResponse::json(200, R"({"_type":"SearchResponse"})"));
  const auto none = search_bing("q", 5, "k", false, transport);
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
  server.push(ScriptedResponse::json(200, R"({"webPages":{"value":[{"name":"N","url":"u","snippet":"s"}]}})"));
  EXPECT_EQ(search_bing("q", 5, "k", false, transport).value(), (std::vector<WebSearchResult>{{"N", "u", "s"}}));
  const auto requests = server.requests();
  EXPECT_EQ(requests.back().target, "/v7.0/search?q=q&count=5");
  EXPECT_EQ(requests.back().header("Ocp-Apim-Subscription-Key"), "k");
}

TEST_F(KeyedProviders, KeyedRequestsDoNotFollowRedirects) {
  ScriptedHttpServer elsewhere;
  auto redirect = ScriptedResponse::text(302, "");
  redirect.headers.push_back({"Location", elsewhere.url("/steal")});
  server.push(redirect);
  const auto hits = search_brave("q", 5, "secret", false, transport);
  ASSERT_FALSE(hits);
  EXPECT_EQ(hits.error(), "Brave API HTTP 302 Found");
  EXPECT_EQ(elsewhere.connection_count(), 0u);
}

TEST_F(KeyedProviders, GoogleCapsNumAtTenAndChecksKeyThenEngine) {
  nlohmann::json items = nlohmann::json::array();
  for (int k = 0; k < 12; ++k) items.push_back({{"title", "t" + std::to_string(k)}, {"link", "l"}, {"snippet", "s"}});
  server.push(ScriptedResponse::json(200, nlohmann::json{{"items", items}}.dump()));
  const auto hits = search_google_cse("中 文", 15, " k&1 ", "cx 9", false, transport);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(hits->size(), 10u);
  EXPECT_EQ(only_request().target, "/customsearch/v1?key=k%261&cx=cx+9&q=%E4%B8%AD+%E6%96%87&num=10");

  EXPECT_EQ(search_google_cse("q", 5, "", "cx", false, transport).error(),
            "请在 AI 初始化 → 联网搜索 中配置 Google API Key");
  EXPECT_EQ(search_google_cse("q", 5, "k", " ", true, transport).error(),
            "Configure the Google Custom Search CX (search engine ID)");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(KeyedProviders, SerperPostsSortedJsonAndReadsAnErrorReplyAsNoHits) {
  server.push(ScriptedResponse::json(200, R"({"organic":[{"title":"T","link":"https://s.example","snippet":"S"}]})"));
  const auto hits = search_serper("rust \"async\"", 4, "sk", false, transport);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(*hits, (std::vector<WebSearchResult>{{"T", "https://s.example", "S"}}));
  const auto request = only_request();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/search");
  EXPECT_EQ(request.body, R"({"num":4,"q":"rust \"async\""})");
  EXPECT_EQ(request.header("X-API-KEY"), "sk");

  server.push(ScriptedResponse::json(403, R"({"message":"Unauthorized.","statusCode":403})"));
  const auto refused = search_serper("q", 4, "sk", false, transport);
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_TRUE(refused->empty());
}

TEST_F(KeyedProviders, MissingKeysAreRefusedBeforeAnyRequest) {
  EXPECT_EQ(search_brave("q", 1, " ", false, transport).error(), "请在 AI 初始化 → 联网搜索 中配置 Brave API Key");
  EXPECT_EQ(search_bing("q", 1, "", true, transport).error(), "Configure the Bing API key in AI setup → Web search");
  EXPECT_EQ(search_serper("q", 1, "", false, transport).error(), "请在 AI 初始化 → 联网搜索 中配置 Serper API Key");
  EXPECT_EQ(server.connection_count(), 0u);
}

TEST_F(KeyedProviders, SemanticScholarUrlsAbstractsAndOptionalKey) {
  std::string abstract;
  for (int k = 0; k < 1000; ++k) abstract += "摘";
  const nlohmann::json reply{{"data",
                              {{{"title", "With url"}, {"url", "https://s2.example/p"}, {"abstract", abstract}},
                               {{"title", "ArXiv only"}, {"url", nullptr}, {"externalIds", {{"ArXiv", "2401.1"}}}},
                               {{"title", "Neither"}, {"abstract", nullptr}}}}};
  server.push(ScriptedResponse::json(200, reply.dump()));
  const auto hits = search_semantic_scholar("graph", 5, "", transport);
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 3u);
  EXPECT_EQ((*hits)[0].url, "https://s2.example/p");
  EXPECT_EQ((*hits)[0].snippet, abstract.substr(0, 280 * 3));
  EXPECT_EQ((*hits)[1].url, "https://arxiv.example/abs/2401.1");
  EXPECT_EQ((*hits)[2].url, "");
  const auto request = only_request();
  EXPECT_EQ(request.target, "/graph/v1/paper/search?query=graph&limit=5&fields=title,abstract,url,externalIds");
  EXPECT_FALSE(request.header("x-api-key"));

  server.push(ScriptedResponse::json(200, "{}"));
  ASSERT_TRUE(search_semantic_scholar("graph", 5, " s2key ", transport));
  EXPECT_EQ(server.requests().back().header("x-api-key"), "s2key");
}

TEST_F(KeyedProviders, PubMedSearchesIdsThenSummarisesThem) {
  server.push(ScriptedResponse::json(200, R"({"esearchresult":{"idlist":[]}})"));
  const auto none = search_pubmed("flu", 3, transport);
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(server.requests().size(), 1u);

  server.push(ScriptedResponse::json(200, R"({"esearchresult":{"idlist":["111",5,"222"]}})"));
  server.push(ScriptedResponse::json(200, R"({"result":{"uids":["111"],"111":{"title":"Flu study"}}})"));
  const auto hits = search_pubmed("flu vaccine", 3, transport);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(*hits, (std::vector<WebSearchResult>{{"Flu study", "https://pubmed.example/111/", ""}}));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].target, "/entrez/eutils/esearch.fcgi?db=pubmed&term=flu+vaccine&retmax=3&retmode=json");
  EXPECT_EQ(requests[2].target, "/entrez/eutils/esummary.fcgi?db=pubmed&id=111,222&retmode=json");
}

}  // namespace
}  // namespace zelt::web_search
