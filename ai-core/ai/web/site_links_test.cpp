#include "ai/web/site_links.hpp"

#include <gtest/gtest.h>

namespace zelt::web {
namespace {

TEST(MirrorSitePages, ListsSameSiteLinksWithTheirLocalNames) {
  const std::string page =
      "<a href=\"/docs/guide/\">Guide</a>"
      "<a href='page.php?id=3'>p</a>"
      "<A HREF=\"?x\">q</A>"
      "<a href=\"https://other.example/x\">other host</a>"
      "<a href=\"//site.example/img/logo.png\">logo</a>"
      "<a href=\"//other.example/y\">other</a>"
      "<a href=\"#top\">top</a>"
      "<a href=\"mailto:me@site.example\">mail</a>"
      "<a href=\"javascript:void(0)\">js</a>"
      "<a href=\"https://site.example/about\">about</a>"
      "<a href=/plain>plain</a>"
      "<a href=\"/a/..\">up</a>"
      "<a href=\"/docs/guide/\">again</a>";
  const std::vector<SitePage> expected{
      {"https://site.example/docs/guide/", "guide.html"},
      {"https://site.example/docs/page.php?id=3", "page.php"},
      {"https://site.example/docs/?x", "index.html"},
      {"https://site.example/img/logo.png", "logo.png"},
      {"https://site.example/about", "about.html"},
      {"https://site.example/plain", "plain.html"},
      {"https://site.example/docs/guide/", "guide.html"},
  };
  EXPECT_EQ(mirror_site_pages(page, "site.example", "https://site.example/docs/"), expected);
}

TEST(MirrorSitePages, TakesTheSchemeOfThePageAndTheHostWithItsPort) {
  const std::string page = "<a href=\"/x\">x</a><a href=\"http://h:8080/y/\">y</a><a href=\"http://h/z\">z</a>";
  const std::vector<SitePage> expected{{"http://h:8080/x", "x.html"}, {"http://h:8080/y/", "y.html"}};
  EXPECT_EQ(mirror_site_pages(page, "h:8080", "http://h:8080/"), expected);
  // No "://" in the page address: https.
  EXPECT_EQ(mirror_site_pages("<a href=\"/x\">", "h", "h/")[0].url, "https://h/x");
  // A value that runs to the end of the page is skipped.
  EXPECT_TRUE(mirror_site_pages("<a href=\"/never-closed", "h", "https://h/").empty());
}

}  // namespace
}  // namespace zelt::web
