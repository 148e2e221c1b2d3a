#include "ai/web_search/web_search.hpp"

#include <gtest/gtest.h>

#include <ctime>

#include <nlohmann/json.hpp>

#include "ai/config/log_lines_testing.hpp"
#include "ai/web_search/search_testing.hpp"

namespace zelt::web_search {
namespace {

using namespace std::chrono_literals;
using http::testing::Pause;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;

std::string chars(std::size_t n, const char* one) {
  std::string s;
  for (std::size_t k = 0; k < n; ++k) s += one;
  return s;
}

TEST(ReadSearchQuery, TrimsAndBoundsTheQuery) {
  const struct {
    nlohmann::json arguments;
    bool english;
    std::expected<std::string, std::string> query;
  } cases[] = {
      {{{"query", "  rust  "}}, false, "rust"},
      {{{"query", "   "}}, false, std::unexpected(std::string("缺少搜索关键词 `query`"))},
      {{{"query", 5}}, true, std::unexpected(std::string("Missing search keyword `query`"))},
      {nlohmann::json::object(), false, std::unexpected(std::string("缺少搜索关键词 `query`"))},
      {{{"query", " " + chars(500, "中") + " "}}, false, chars(500, "中")},
      {{{"query", chars(501, "中")}}, false, std::unexpected(std::string("搜索关键词过长（最多 500 字符）"))},
      {{{"query", chars(501, "a")}}, true, std::unexpected(std::string("Search keyword too long (max 500 chars)"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    EXPECT_EQ(read_search_query(c.arguments, c.english), c.query);
  }
}

TEST(AddSearchYear, AppendsTheLocalYearUnlessTheQueryAsksForRecentNews) {
  std::tm mid_year{};
  mid_year.tm_year = 2026 - 1900;
  mid_year.tm_mon = 5;
  mid_year.tm_mday = 15;
  mid_year.tm_hour = 12;
  const base::WallTime when = std::chrono::system_clock::from_time_t(std::mktime(&mid_year));
  const base::WallClock clock = [when] { return when; };
  const struct {
    const char* query;
    const char* searched;
  } cases[] = {{"AI news", "AI news 2026"},     {"AI news 2026", "AI news 2026"}, {"Latest AI", "Latest AI"},
               {"RECENT papers", "RECENT papers"}, {"最新 AI", "最新 AI"},           {"本周要闻", "本周要闻"},
               {"AI 2025", "AI 2025 2026"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(add_search_year(c.query, clock), c.searched);
  }
}

TEST(EffectiveResultLimit, ClampsToOneThroughFifteen) {
  EXPECT_EQ(effective_result_limit(0), 1);
  EXPECT_EQ(effective_result_limit(8), 8);
  EXPECT_EQ(effective_result_limit(15), 15);
  EXPECT_EQ(effective_result_limit(200), 15);
}

class RunWebSearch : public ::testing::Test {
 protected:
  RunWebSearch() {
    settings.enabled = true;
    transport.endpoints.duckduckgo = ddg.url();
    transport.endpoints.brave = brave.url();
    transport.endpoints.bing = bing.url();
    transport.endpoints.serper = serper.url();
    transport.proxy.mode = http::ProxyMode::None;
    transport.timeout = 5s;
  }
  static ScriptedResponse brave_hits(const std::vector<std::string>& titles) {
    nlohmann::json results = nlohmann::json::array();
    for (const auto& t : titles) results.push_back({{"title", t}, {"url", "https://b.example/" + t}, {"description", "d"}});
    return ScriptedResponse::json(200, nlohmann::json{{"web", {{"results", results}}}}.dump());
  }

  ScriptedHttpServer ddg, brave, bing, serper;
  config::WebSearchSettings settings;
  SearchTransport transport;
};

TEST_F(RunWebSearch, SwitchedOffMakesNoRequest) {
  settings.enabled = false;
  EXPECT_EQ(run_web_search(SearchProvider::Brave, "q", settings, false, transport).error(),
            "联网搜索未启用（AI 初始化 → 联网搜索）");
  EXPECT_EQ(run_web_search(SearchProvider::DuckDuckGo, "q", settings, true, transport).error(),
            "Web search is not enabled (AI setup → Web search)");
  EXPECT_EQ(ddg.connection_count() + brave.connection_count(), 0u);
}

TEST_F(RunWebSearch, PassesTheEffectiveLimitToTheAdapter) {
  settings.brave_api_key = "k";
  const struct {
    std::uint8_t max_results;
    const char* count;
  } cases[] = {{0, "count=1"}, {15, "count=15"}, {200, "count=15"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    settings.max_results = c.max_results;
    brave.push(brave_hits({"a"}));
    ASSERT_TRUE(run_web_search(SearchProvider::Brave, "q", settings, false, transport));
    EXPECT_TRUE(brave.requests().back().target.ends_with(c.count));
  }
}

TEST_F(RunWebSearch, DuckDuckGoFallsBackToTheKeyedProvidersInOrder) {
  config::testing::LogLines log;
  settings.brave_api_key = "bk";
  settings.bing_api_key = "gk";
  settings.serper_api_key = "sk";
  ddg.push(ScriptedResponse::text(200, "<html>nothing</html>", "text/html"));
  brave.push(ScriptedResponse::json(500, "{}"));
  bing.push(ScriptedResponse::json(200, R"({"webPages":{"value":[]}})"));
  serper.push(ScriptedResponse::json(200, R"({"organic":[{"title":"A","link":"l1"},{"title":"B","link":"l2"},
      {"title":"C","link":"l3"}]})"));

  const auto hits = run_web_search(SearchProvider::DuckDuckGo, "q", settings, false, transport);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(hits->size(), 3u);
  EXPECT_EQ(brave.requests().size(), 1u);
  EXPECT_EQ(bing.requests().size(), 1u);
  EXPECT_EQ(serper.requests().size(), 1u);
  EXPECT_EQ(log.count("DDG 搜索失败/无结果，尝试降级…"), 1u);
  EXPECT_EQ(log.count("DDG 已降级为 Serper（Google），3 条结果"), 1u);

  // The text names the provider that was asked for.
  EXPECT_TRUE(render_search_results(SearchProvider::DuckDuckGo, "q", *hits, false)
                  .starts_with("联网搜索完成 · 平台：DuckDuckGo（免密钥） · 关键词：q\n\n1. A\n   URL: l1\n"));
}

TEST_F(RunWebSearch, DuckDuckGoWithoutAnyFallbackKeyGivesTheNoFallbackText) {
  ddg.push(ScriptedResponse::text(503, "", "text/html"));
  EXPECT_EQ(run_web_search(SearchProvider::DuckDuckGo, "q", settings, false, transport).error(),
            "DuckDuckGo 搜索失败且无可用的备用搜索引擎（请在设置中配置 Brave/Bing/Serper API Key）");
  ddg.push(ScriptedResponse::text(503, "", "text/html"));
  settings.bing_api_key = "  ";
  EXPECT_EQ(run_web_search(SearchProvider::DuckDuckGo, "q", settings, true, transport).error(),
            "DuckDuckGo search failed and no fallback engine is available (configure a Brave/Bing/Serper API key in "
            "settings)");
  EXPECT_EQ(bing.connection_count(), 0u);
}

TEST_F(RunWebSearch, EnglishModeNamesOnlyTheExactPlaceholderUntitled) {
  settings.brave_api_key = "k";
  brave.push(ScriptedResponse::json(200, R"({"web":{"results":[{"url":"u1"},{"title":"无标题 but real","url":"u2"}]}})"));
  const auto english = run_web_search(SearchProvider::Brave, "q", settings, true, transport);
  ASSERT_TRUE(english) << english.error();
  EXPECT_EQ((*english)[0].title, "Untitled");
  EXPECT_EQ((*english)[1].title, "无标题 but real");
  brave.push(ScriptedResponse::json(200, R"({"web":{"results":[{"url":"u1"}]}})"));
  EXPECT_EQ(run_web_search(SearchProvider::Brave, "q", settings, false, transport)->at(0).title, "无标题");
}

TEST_F(RunWebSearch, StalledEndpointEndsWithTheClientTimeOut) {
  settings.bing_api_key = "k";
  transport.timeout = 300ms;
  auto stalled = ScriptedResponse::json(200, "{}");
  stalled.before_head.emplace_back(std::in_place_type<Pause>, 3s);
  bing.push(stalled);
  const auto hits = run_web_search(SearchProvider::Bing, "q", settings, false, transport);
  ASSERT_FALSE(hits);
  EXPECT_TRUE(hits.error().starts_with("request timed out")) << hits.error();
  EXPECT_EQ(hits.error().find("q=q"), std::string::npos);
}

TEST(RenderSearchResults, BothLanguagesExactly) {
  const std::vector<WebSearchResult> hits{{"First", "https://a.example", "one"}, {"", "", ""}};
  EXPECT_EQ(render_search_results(SearchProvider::Bing, "rust", hits, false),
            "联网搜索完成 · 平台：Bing Web Search · 关键词：rust\n\n"
            "1. First\n   URL: https://a.example\n   one\n\n"
            "2. \n   URL: \n   \n\n");
  EXPECT_EQ(render_search_results(SearchProvider::Arxiv, "graphs", hits, true),
            "Web search done · provider: arXiv papers · query: graphs\n\n"
            "1. First\n   URL: https://a.example\n   one\n\n"
            "2. \n   URL: \n   \n\n");
  EXPECT_EQ(render_search_results(SearchProvider::Bing, "rust", {}, false), "平台 [Bing Web Search] 未找到与「rust」相关的结果。");
  EXPECT_EQ(render_search_results(SearchProvider::PubMed, "flu", {}, true),
            "Platform [PubMed medical literature] found no results for \"flu\".");
}

}  // namespace
}  // namespace zelt::web_search
