#include "ai/web_search/deepseek.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/web_search/search_testing.hpp"

namespace zelt::web_search {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;

std::string chars(std::size_t n, const char* one) {
  std::string s;
  for (std::size_t k = 0; k < n; ++k) s += one;
  return s;
}

class DeepSeek : public ::testing::Test {
 protected:
  ScriptedHttpServer server;
  SearchTransport transport = testing::transport_to(server);
};

TEST_F(DeepSeek, SearchSendsTheQueryAndMapsTheResults) {
  const nlohmann::json reply{
      {"results",
       {{{"title", "no url"}},
        {{"url", "  "}, {"title", "blank url"}},
        {{"url", " https://d.example/1 "}, {"title", " One "}, {"snippet", chars(2000, "x")}},
        {{"url", "https://d.example/2"}, {"snippet", "  "}, {"summary", " from summary "}},
        {{"url", "https://d.example/3"}, {"title", "Three"}},
        {{"url", "https://d.example/4"}, {"title", "Four"}}}}};
  server.push(ScriptedResponse::json(200, reply.dump()));
  const std::string query = chars(128, "中");
  const auto hits = search_deepseek(query, 3, " ds-key ", false, transport);
  ASSERT_TRUE(hits) << hits.error();
  const std::vector<WebSearchResult> expected{{"One", "https://d.example/1", chars(600, "x")},
                                              {"无标题", "https://d.example/2", "from summary"},
                                              {"Three", "https://d.example/3", ""}};
  EXPECT_EQ(*hits, expected);
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.target, "/v1/tools/search");
  EXPECT_EQ(request.header("Authorization"), "Bearer ds-key");
  EXPECT_EQ(request.body, R"({"count":3,"need_content":false,"query":")" + query + "\"}");

  EXPECT_EQ(search_deepseek(query + "中", 3, "k", false, transport).error(), "DeepSeek 搜索 query 不能超过 128 字符");
  EXPECT_EQ(search_deepseek("q", 3, " ", true, transport).error(),
            "Configure the DeepSeek API key in AI setup → Web search");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(DeepSeekHttpErrorText, MessageByStatusWithTheTrimmedDetail) {
  const struct {
    int status;
    std::string body;
    bool english;
    std::string text;
  } cases[] = {
      {429, "  slow down  ", false, "DeepSeek HTTP 429 — DeepSeek 限流或临时故障，请稍后重试：slow down"},
      {500, "", false, "DeepSeek HTTP 500 — DeepSeek 限流或临时故障，请稍后重试"},
      {404, "   ", false, "DeepSeek HTTP 404 — DeepSeek 请求失败"},
      {401, "no", true, "DeepSeek HTTP 401 — DeepSeek API key is invalid or lacks permission：no"},
      {402, "", true, "DeepSeek HTTP 402 — DeepSeek account balance is insufficient"},
      {408, "", true, "DeepSeek HTTP 408 — DeepSeek rate limit or transient failure; retry later"},
      {503, chars(5000, "b"), false, "DeepSeek HTTP 503 — DeepSeek 限流或临时故障，请稍后重试：" + chars(200, "b")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(deepseek_http_error_text(c.status, c.body, c.english), c.text);
  }
}

TEST_F(DeepSeek, FailingStatusOfASearchUsesTheErrorTable) {
  server.push(ScriptedResponse::json(429, " busy "));
  EXPECT_EQ(search_deepseek("q", 3, "k", false, transport).error(),
            "DeepSeek HTTP 429 — DeepSeek 限流或临时故障，请稍后重试：busy");
}

TEST_F(DeepSeek, FetchChecksTheAddressFirstAndNeedsContent) {
  const std::string url = "https://page.example/a?b=1";
  server.push(ScriptedResponse::json(200, R"({"title":" T ","content":"  body text "})"));
  const auto page = deepseek_fetch_page(url, "k", false, transport);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->title, "T");
  EXPECT_EQ(page->content, "body text");
  EXPECT_EQ(server.requests().at(0).target, "/v1/tools/fetch");
  EXPECT_EQ(server.requests().at(0).body, R"({"url":"https://page.example/a?b=1"})");

  server.push(ScriptedResponse::json(200, R"({"title":"T","content":" \n "})"));
  EXPECT_EQ(deepseek_fetch_page(url, "k", false, transport).error(), "DeepSeek Fetch 未返回页面内容");

  const std::string long_url = "https://page.example/" + std::string(8192 - 21, 'p');
  ASSERT_EQ(long_url.size(), 8192u);
  server.push(ScriptedResponse::json(200, R"({"content":"ok"})"));
  EXPECT_TRUE(deepseek_fetch_page(long_url, "k", false, transport));
  EXPECT_EQ(deepseek_fetch_page(long_url + "p", "k", false, transport).error(), "URL 过长（DeepSeek Fetch 上限 8192 字符）");
  EXPECT_EQ(deepseek_fetch_page("https://user@page.example/", "k", false, transport).error(),
            "DeepSeek Fetch 不允许 URL 携带用户名/密码");
  EXPECT_TRUE(deepseek_fetch_page("page.example/a", "k", false, transport).error().starts_with("URL 无效: "));
  EXPECT_EQ(server.requests().size(), 3u);
}

}  // namespace
}  // namespace zelt::web_search
