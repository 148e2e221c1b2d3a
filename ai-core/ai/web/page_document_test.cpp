#include "ai/web/page_document.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ai/web/html_text.hpp"

namespace zelt::web {
namespace {

std::string words(std::size_t n, char letter = 'w') {
  // n non-white-space characters in words of nine letters.
  std::string out;
  for (std::size_t k = 0; k < n; ++k) {
    if (k > 0 && k % 9 == 0) out.push_back(' ');
    out.push_back(letter);
  }
  return out;
}

std::string long_paragraph() { return "<p>" + words(300, 'c') + "</p>"; }

TEST(ExtractPageDocument, PageWithoutBlocksFallsBackToTheWholePageText) {
  const std::string page = "<html><body><span>Only</span> <span>spans here</span></body></html>";
  const PageDocument d = extract_page_document(page, std::nullopt);
  EXPECT_EQ(d.text, html_to_text(page));
}

TEST(ExtractPageDocument, DropsBoilerplateAndRendersHeadings) {
  const std::string page = "<div class=\"Cookie-Banner\">We use cookies to improve things</div>"
                           "<h2>Intro</h2>" + long_paragraph() + "<h5 id=x>Deep</h5><p>" + words(40, 'd') +
                           "</p><nav><a href=/a>Home</a></nav>";
  const PageDocument d = extract_page_document(page, std::nullopt);
  EXPECT_EQ(d.text, "## Intro\n" + words(300, 'c') + "\n\n### Deep\n" + words(40, 'd'));
}

TEST(IsBoilerplateBlock, BySignatureSizeAndLinkShare) {
  const struct {
    const char* name;
    PageBlock block;
    bool boilerplate;
  } cases[] = {
      {"cookie signature", {words(50), " cookie-banner", 0, 0}, true},
      {"navbar matches nav", {words(50), " navbar", 0, 0}, true},
      {"plain signature", {words(50), " main-col content", 0, 0}, false},
      {"seven characters", {"abcdefg", "", 0, 0}, true},
      {"eight characters", {"abcdefgh", "", 0, 0}, false},
      {"empty heading", {"", "", 0, 2}, false},
      {"250 with 200 link characters", {words(250), "", 200, 0}, true},
      {"300 with 240 link characters", {words(300), "", 240, 0}, false},
      {"250 with 150 link characters", {words(250), "", 150, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_boilerplate_block(c.block), c.boilerplate);
  }
}

TEST(ExtractPageDocument, LinkHeavyBlockIsDroppedOnlyWhenShort) {
  const auto page = [](std::size_t link, std::size_t plain) {
    return "<p><a href=/x>" + words(link, 'l') + "</a> " + words(plain, 'p') + "</p>" + long_paragraph();
  };
  EXPECT_EQ(extract_page_document(page(200, 50), std::nullopt).text.find('l'), std::string::npos);
  EXPECT_NE(extract_page_document(page(240, 60), std::nullopt).text.find('l'), std::string::npos);
}

TEST(ExtractPageDocument, RelevanceFilterNeedsAQueryAndFiveBlocks) {
  EXPECT_DOUBLE_EQ(relevance_threshold({0.4, 0.0, 0.3, 0.1, 0.0}), 0.12);
  EXPECT_DOUBLE_EQ(relevance_threshold({0.5, 0.5, 0.5, 0.9}), 0.35);

  std::string relevant = "<p>";
  for (int k = 0; k < 20; ++k) relevant += "compiler rust ";
  relevant += "</p>";
  const std::string unrelated = "<p>" + words(60, 'q') + "</p>";
  const std::string four = relevant + unrelated + unrelated + unrelated;
  const std::string five = four + unrelated;
  const auto q_count = [](const std::string& text) { return std::count(text.begin(), text.end(), 'q'); };
  EXPECT_EQ(q_count(extract_page_document(four, "rust compiler").text), 180);
  EXPECT_EQ(q_count(extract_page_document(five, std::nullopt).text), 240);
  const PageDocument filtered = extract_page_document(five, "rust compiler");
  EXPECT_EQ(q_count(filtered.text), 0);
  EXPECT_TRUE(filtered.text.starts_with("compiler rust"));
}

TEST(ExtractPageDocument, SizeBudgetKeepsHeadingsAndSmallerLaterBlocks) {
  const std::string page = "<p>" + words(7000, 'a') + "</p><p>" + words(6000, 'b') + "</p><h1>Head</h1><p>" +
                           words(4000, 'c') + "</p><p>" + words(2000, 'e') + "</p>";
  const std::string text = extract_page_document(page, std::nullopt).text;
  EXPECT_EQ(text, words(7000, 'a') + "\n\n# Head\n" + words(4000, 'c'));
}

TEST(ExtractPageDocument, ShortContentFallsBackButKeepsTitleAndDescription) {
  const std::string page = "<html><head><title> My  Page </title>"
                           "<meta name=\"description\" content=\"About &amp; more\"></head>"
                           "<body><p>A short paragraph only.</p></body></html>";
  const PageDocument d = extract_page_document(page, std::nullopt);
  EXPECT_EQ(d.text, html_to_text(page));
  EXPECT_EQ(d.title, "My Page ");
  EXPECT_EQ(d.description, "About & more");
}

TEST(ExtractPageDocument, TitleAndDescriptionLengthLimits) {
  const auto page = [](std::size_t title, std::size_t description) {
    return "<title>" + std::string(title, 't') + "</title><meta property=\"og:description\" content=\"" +
           std::string(description, 'd') + "\">";
  };
  const PageDocument at_limits = extract_page_document(page(200, 500), std::nullopt);
  EXPECT_EQ(at_limits.title, std::string(200, 't'));
  EXPECT_EQ(at_limits.description, std::string(500, 'd'));
  const PageDocument over = extract_page_document(page(201, 501), std::nullopt);
  EXPECT_FALSE(over.title);
  EXPECT_FALSE(over.description);
  // The word may stand in another tag than the one read: the last <meta before it counts.
  const PageDocument later = extract_page_document(
      "<meta name=\"description\"><meta content=\"second\" name=\"description\">", std::nullopt);
  EXPECT_EQ(later.description, "second");
}

TEST(ExtractPageLinks, ListsDistinctTargetsWithTheirTexts) {
  const std::string page =
      "<a href=\"/one\"> <b>First</b>  link </a>"
      "<a href='#top'>top</a><a href=\"mailto:x@y\">mail</a><a href=\"tel:1\">t</a>"
      "<a href=\"javascript:void(0)\">js</a><a href=\"/one\">again</a>"
      "<abbr href=\"/abbr\">A</abbr><A\tHREF=\"/two\">Second</A><a href=\"/three\">no close";
  const std::vector<PageLink> links = extract_page_links(page);
  const std::vector<PageLink> expected{{"/one", "First link"}, {"/two", "Second"}, {"/three", ""}};
  EXPECT_EQ(links, expected);

  std::string many;
  for (int k = 0; k < 70; ++k) many += "<a href=\"/p" + std::to_string(k) + "\">p</a>";
  const auto capped = extract_page_links(many);
  ASSERT_EQ(capped.size(), 64u);
  EXPECT_EQ(capped.back().href, "/p63");
}

}  // namespace
}  // namespace zelt::web
