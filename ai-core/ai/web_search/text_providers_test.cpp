#include "ai/web_search/text_providers.hpp"

#include <gtest/gtest.h>

#include "ai/web_search/search_testing.hpp"

namespace zelt::web_search {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;

TEST(DuckDuckGoTarget, DecodesTheUddgAddressOrKeepsTheLink) {
  const struct {
    const char* href;
    const char* url;
  } cases[] = {
      {"//duckduckgo.com/l/?uddg=https%3A%2F%2Fexample.com%2Fa%20b&rut=1&x=2", "https://example.com/a b"},
      {"/l/?uddg=%E4%B8%AD", "中"},
      {"/l/?uddg=%zz+x%4", "%zz x%4"},
      {"/l/?uddg=%FF", "\xEF\xBF\xBD"},
      {"//example.org/page", "https://example.org/page"},
      {"/relative", "/relative"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.href);
    EXPECT_EQ(duckduckgo_target(c.href), c.url);
  }
}

TEST(DecodeHtmlEntities, ReplacesFiveEntitiesInOrder) {
  EXPECT_EQ(decode_html_entities("a &amp; b"), "a & b");
  EXPECT_EQ(decode_html_entities("&amp;lt;tag&amp;gt;"), "<tag>");
  EXPECT_EQ(decode_html_entities("&quot;q&quot; &#39;s&#39; &nbsp;"), "\"q\" 's' &nbsp;");
}

TEST(ExtractHelpers, AnchorTextAndExactXmlTags) {
  EXPECT_EQ(extract_anchor_text("<a class=x> text </a>"), "text");
  EXPECT_FALSE(extract_anchor_text("no tag"));
  EXPECT_FALSE(extract_anchor_text("<a>open"));
  EXPECT_EQ(extract_xml_tag("<t>\n v \n</t>", "t"), "v");
  EXPECT_FALSE(extract_xml_tag("<t type=\"x\">v</t>", "t"));
  EXPECT_FALSE(extract_xml_tag("<t>v", "t"));
}

class TextProviders : public ::testing::Test {
 protected:
  ScriptedHttpServer server;
  SearchTransport transport = testing::transport_to(server);
};

TEST_F(TextProviders, DuckDuckGoScansTheResultPage) {
  server.push(ScriptedResponse::text(200, testing::fixture("ddg_results.html"), "text/html"));
  const auto hits = search_duckduckgo("tom & jerry", 15, transport);
  ASSERT_TRUE(hits) << hits.error();
  const std::vector<WebSearchResult> expected{
      {"Tom & Jerry <3", "https://example.com/a b?q=中", "First&nbsp;snippet with <b>bold</b>"},
      {"Second", "https://example.org/page", "Second snippet"},
      {"Third", "%zz plus", "Four"},  // its snippet is the next result's: the scan does not stop at the result
      {"Fourth", "/relative/five", "Four"},
      {"Fifth", "https://example.net/six", ""},
  };
  EXPECT_EQ(*hits, expected);
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/html/");
  EXPECT_EQ(request.body, "q=tom+%26+jerry");
  EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");

  server.push(ScriptedResponse::text(200, testing::fixture("ddg_results.html"), "text/html"));
  EXPECT_EQ(search_duckduckgo("q", 3, transport)->size(), 3u);
}

TEST_F(TextProviders, DuckDuckGoFailsOnABrokenOrEmptyPageAndOnAStatus) {
  const ScriptedResponse replies[] = {
      ScriptedResponse::text(200, testing::fixture("ddg_unclosed_href.html"), "text/html"),
      ScriptedResponse::text(200, "<html>no results here</html>", "text/html"),
      ScriptedResponse::text(202, "<a class=\"result__a\" href=\"x\"> </a>", "text/html"),
      ScriptedResponse::text(503, testing::fixture("ddg_results.html"), "text/html"),
  };
  for (const auto& reply : replies) {
    SCOPED_TRACE(reply.status);
    server.push(reply);
    EXPECT_FALSE(search_duckduckgo("q", 5, transport));
  }
}

TEST_F(TextProviders, ArxivReadsEntriesUpToTheLimit) {
  std::string summary(500, 's');
  std::string feed = testing::fixture("arxiv_feed.xml");
  feed.replace(feed.find("SUMMARY_500"), 11, summary);
  server.push(ScriptedResponse::text(200, feed, "application/atom+xml"));
  const auto hits = search_arxiv("graph theory", 5, transport);
  ASSERT_TRUE(hits) << hits.error();
  const std::vector<WebSearchResult> expected{
      {"Graphs of  two lines", "http://arxiv.org/abs/2401.00002v1", "Short summary\non two lines."},
      {"Third paper", "http://arxiv.org/abs/2401.00003v2", std::string(280, 's')},
  };
  EXPECT_EQ(*hits, expected);
  EXPECT_EQ(server.requests().at(0).target, "/api/query?search_query=all:graph+theory&start=0&max_results=5");

  // The untitled first entry still takes one of the two places.
  server.push(ScriptedResponse::text(404, feed, "application/atom+xml"));
  const auto two = search_arxiv("graph", 2, transport);
  ASSERT_TRUE(two) << two.error();
  ASSERT_EQ(two->size(), 1u);
  EXPECT_EQ((*two)[0].title, "Graphs of  two lines");
}

}  // namespace
}  // namespace zelt::web_search
