#include "ai/web_search/digest_sources.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zelt::web_search {
namespace {

TEST(ExtractUrls, CutsCandidatesAndCleansTheirEnds) {
  const struct {
    const char* text;
    std::vector<std::string> urls;
  } cases[] = {
      {"see http://a.example/x then https://b.example/y", {"http://a.example/x", "https://b.example/y"}},
      {"end https://a.example/page). Next https://a.example/page/; again", {"https://a.example/page"}},
      {"quoted \"https://q.example/a\" and <https://q.example/b>", {"https://q.example/a", "https://q.example/b"}},
      {"中文 https://c.example/新闻，后文", {"https://c.example/新闻，后文"}},
      {"mixed https://m.example/a/.,);] https://n.example/b.;/", {"https://m.example/a", "https://n.example/b.;"}},
      {"tab\thttps://t.example\u3000after", {"https://t.example"}},
      {"no links here", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(extract_urls(c.text), c.urls);
  }
}

chat::ChatMessage message(std::string role, nlohmann::json content) {
  chat::ChatMessage m;
  m.role = std::move(role);
  m.content = std::move(content);
  return m;
}

TEST(TaskWebSearchDigest, CollectsOnlyUrlsShownBySearchResults) {
  const std::vector<chat::ChatMessage> messages{
      message("tool", "联网搜索完成 · 平台：Bing Web Search · 关键词：x\n\n1. A\r\n   URL: https://a.example/1/\n   snip "
                      "https://s.example/cited.\n\n2. B\n   URL: \n   \n\n"),
      message("tool", "read_file result mentioning https://other.example/file"),
      message("tool", "   URL: https://u.example/only-line, more"),
      message("assistant", "联网搜索 URL: https://assistant.example"),
      message("tool", nlohmann::json::array({{{"type", "text"}, {"text", "URL: https://parts.example"}}})),
  };
  const std::unordered_set<std::string> expected{"https://a.example/1", "https://s.example/cited",
                                                 "https://u.example/only-line"};
  EXPECT_EQ(task_web_search_digest(messages), expected);
}

}  // namespace
}  // namespace zelt::web_search
