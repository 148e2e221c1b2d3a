#include "ai/browser/browser_fallback.hpp"

#include "ai/browser/browser_helper.hpp"

#include <gtest/gtest.h>

#include "base/http/testing/scripted_http_server.hpp"
#include "base/text_truncate.hpp"

namespace zelt::browser {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;

TEST(FallbackElementsTest, TagsAttributesAndSelectors) {
  struct Case {
    const char* name;
    std::string html;
    json expected;
  };
  const Case cases[] = {
      {"a capital-letter anchor keeps its href as written", R"(<A HREF="/Next/Page">Next</A>)",
       json::array({{{"ref", "e0"}, {"tag", "a"}, {"text", ""}, {"href", "/Next/Page"}, {"type", ""},
                     {"selector", "a[href=\"/Next/Page\"]"}}})},
      {"<a before a line feed or a tab is no element", "<a\nhref=\"/x\">x</a><a\thref=\"/y\">y</a>", json::array()},
      {"a longer tag name that begins with <input counts", R"(<inputx name="q">)",
       json::array({{{"ref", "e0"}, {"tag", "input"}, {"text", ""}, {"href", ""}, {"type", ""},
                     {"selector", "input[name=\"q\"]"}}})},
      {"id before name, label from placeholder", R"(<input id="q" name="query" type="search" placeholder="搜索">)",
       json::array({{{"ref", "e0"}, {"tag", "input"}, {"text", "搜索"}, {"href", ""}, {"type", "search"},
                     {"selector", "#q"}}})},
      {"aria-label before placeholder before value; single quotes are not read",
       R"(<button aria-label="关闭" value="v">x</button><button value='v' name='n'>)",
       json::array({{{"ref", "e0"}, {"tag", "button"}, {"text", "关闭"}, {"href", ""}, {"type", ""}, {"selector", ""}},
                    {{"ref", "e1"}, {"tag", "button"}, {"text", ""}, {"href", ""}, {"type", ""}, {"selector", ""}}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fallback_elements(c.html), c.expected);
  }
}

TEST(FallbackElementsTest, LimitsOfTheScan) {
  std::string buttons;
  for (int i = 0; i < 250; ++i) buttons += "<button>b</button>";
  const auto many = fallback_elements(buttons);
  ASSERT_EQ(many.size(), kFallbackMaxElements);
  EXPECT_EQ(many.back()["ref"], "e199");

  // A 130-character label (of three-byte characters) is cut to 120 characters.
  std::string label;
  for (int i = 0; i < 130; ++i) label += "字";
  const auto cut = fallback_elements("<button aria-label=\"" + label + "\">");
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0]["text"], std::string(base::prefix_chars(label, 120)));
  EXPECT_EQ(base::count_chars(cut[0]["text"].get<std::string>()), 120u);
}

TEST(FallbackElementsTest, QuotedAttributeValues) {
  EXPECT_EQ(quoted_attribute_value(R"(<a HREF="/A">)", "href"), "/A");
  EXPECT_EQ(quoted_attribute_value(R"(<a data-href="/d">)", "href"), "/d");
  EXPECT_EQ(quoted_attribute_value(R"(<a href="/open)", "href"), std::nullopt);
  EXPECT_EQ(quoted_attribute_value(R"(<a href=/bare>)", "href"), std::nullopt);
  EXPECT_EQ(fallback_title("<title lang=\"zh\">  标题 &amp; 页 </title>"), "标题 &amp; 页");
  EXPECT_EQ(fallback_title("<TITLE>x</TITLE>"), "");
}

class FallbackFetchTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_fallback_page_for_testing(); }
  FallbackDeps deps() const { return FallbackDeps{.client = nullptr, .guard = {.allowlist = {"127.0.0.1"}, .resolver = nullptr}}; }
  ScriptedHttpServer server_;
};

TEST_F(FallbackFetchTest, APageIsReadKeptAndSummarised) {
  server_.push(ScriptedResponse::text(
      200, "<html><head><title> 首页 </title></head><body><p>第一段</p>\n\n<p>第二段</p><a href=\"/next\">下一页</a></body></html>",
      "text/html; charset=utf-8"));
  const std::string url = server_.url("/start");
  auto result = fallback_fetch(url, false, deps());
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->starts_with("已抓取（fetch 降级）（fetch 降级：无 JS 渲染，browser_act 不可用）\nURL: " + url +
                                  "\n标题: 首页\n\n"))
      << *result;
  EXPECT_NE(result->find("第一段"), std::string::npos);
  EXPECT_NE(result->find("第二段"), std::string::npos);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(http::find_header(requests[0].headers, "User-Agent"), "Zelt-Agent/1.0 (browser-fallback)");
  auto page = current_fallback_page();
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->url, url);
  EXPECT_EQ(page->title, "首页");
  ASSERT_EQ(page->elements.size(), 1u);
  EXPECT_EQ(page->elements[0]["selector"], "a[href=\"/next\"]");
  // The status report names the page last read this way.
  EXPECT_TRUE(browser_status(config::BrowserSettings{}).ends_with("\ncurrent_url=" + url));
}

TEST_F(FallbackFetchTest, ABodyOver512KiBListsElementsOfItsStartOnly) {
  const std::string body = "<button aria-label=\"early\"><p>开头</p>" + std::string(600 * 1024, ' ') +
                           "<button aria-label=\"late\"><p>结尾的话</p>";
  server_.push(ScriptedResponse::text(200, body, "text/html"));
  auto result = fallback_fetch(server_.url("/big"), false, deps());
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_NE(result->find("结尾的话"), std::string::npos);
  const auto page = current_fallback_page();
  ASSERT_EQ(page->elements.size(), 1u);
  EXPECT_EQ(page->elements[0]["text"], "early");
}

TEST_F(FallbackFetchTest, AFailedFetchKeepsThePreviousPage) {
  server_.push(ScriptedResponse::text(200, "<title>旧</title>", "text/html"));
  server_.push(ScriptedResponse::text(404, "gone", "text/html"));
  const std::string first = server_.url("/old");
  ASSERT_TRUE(fallback_fetch(first, false, deps()).has_value());
  auto missing = fallback_fetch(server_.url("/missing"), false, deps());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "HTTP 404");
  EXPECT_EQ(current_fallback_page()->url, first);
}

TEST_F(FallbackFetchTest, AnInternalAddressOutsideTheAllowlistIsNeverSent) {
  auto refused = fallback_fetch(server_.url("/"), false, FallbackDeps{});
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().starts_with("请求失败")) << refused.error();
  EXPECT_EQ(server_.connection_count(), 0u);
  EXPECT_FALSE(current_fallback_page().has_value());
}

}  // namespace
}  // namespace zelt::browser
