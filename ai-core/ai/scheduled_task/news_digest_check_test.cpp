#include "ai/scheduled_task/news_digest_check.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zelt::scheduled_task {
namespace {

// A structured digest citing `urls`, long enough to be a real report.
std::string news_check_digest(const std::vector<std::string>& urls) {
  std::string text = "## 今日新闻\n";
  for (std::size_t i = 0; i < urls.size(); ++i) text += "- 第" + std::to_string(i + 1) + "条 " + urls[i] + "\n";
  return text;
}

std::vector<std::string> news_check_urls(std::size_t n, std::string_view host = "news.example") {
  std::vector<std::string> urls;
  for (std::size_t i = 0; i < n; ++i) urls.push_back("https://" + std::string(host) + "/a" + std::to_string(i));
  return urls;
}

TEST(NewsDigestCheck, TheRequiredCountComesFromTheNumbersBeforeTheItemMark) {
  const struct {
    const char* prompt;
    std::size_t required;
  } cases[] = {
      {"今日10条新闻", 8},      {"国内3条、国际2条", 5}, {"1 条新闻", 3},  {"第101条", 3},
      {"１０条新闻", 3},        {"只要1条", 2},          {"整理新闻", 3},  {"4条，再4条，再4条", 8},
      {"第0条到第5条", 5},      {"末尾是数字 12", 3},    {"99999999999999999999999条", 3},
      {"100条", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    EXPECT_EQ(required_source_count(c.prompt), c.required);
  }
}

TEST(NewsDigestCheck, SourcesAreCountedThenCheckedAgainstTheSearches) {
  const auto urls = news_check_urls(3);
  const SearchUrls searched(urls.begin(), urls.end());
  EXPECT_EQ(check_digest_sources(news_check_digest(news_check_urls(2)), searched, 3),
            "新闻简报须附至少 3 条来源 URL（与 prompt 要求条数一致），当前仅 2 条");
  // Never fewer than two.
  EXPECT_EQ(check_digest_sources("https://x.example/1", {}, 0),
            "新闻简报须附至少 2 条来源 URL（与 prompt 要求条数一致），当前仅 1 条");
  // Without searched URLs only the count matters.
  EXPECT_EQ(check_digest_sources(news_check_digest(news_check_urls(3, "made.up")), {}, 3), std::nullopt);
  EXPECT_EQ(check_digest_sources(news_check_digest(urls), searched, 3), std::nullopt);
  auto cited = urls;
  cited.insert(cited.begin() + 1, "https://made.up/x");
  cited.push_back("https://made.up/y");
  EXPECT_EQ(check_digest_sources(news_check_digest(cited), searched, 3),
            "以下链接未出现在 web_search 结果中，疑似编造，请删除或重新检索: https://made.up/x, https://made.up/y");
}

TEST(NewsDigestCheck, TheProblemOfANewsRunStepByStep) {
  const auto urls = news_check_urls(4);
  const SearchUrls searched(urls.begin(), urls.end());
  const std::vector<std::string> one_search = {"web_search", "write_file"};
  const std::vector<std::string> seven = {"web_search", "web_search", "web_search", "web_search",
                                          "web_search", "web_search", "web_search"};
  const std::string prompt = "整理今日10条新闻";
  // Not a news prompt: nothing to check.
  EXPECT_EQ(news_digest_problem("x", "整理代码", {}, std::nullopt, {}), std::nullopt);
  // No search at all, however good the digest.
  EXPECT_EQ(news_digest_problem(news_check_digest(urls), prompt, {}, std::nullopt, searched),
            "须先调用 web_search 检索，禁止凭记忆编造新闻");
  // A placeholder deliverable is left to the other checks.
  EXPECT_EQ(news_digest_problem("请稍等", prompt, one_search, std::nullopt, searched), std::nullopt);
  EXPECT_EQ(news_digest_problem(news_check_digest(urls), prompt, one_search, std::nullopt, searched),
            "新闻简报须附至少 8 条来源 URL（与 prompt 要求条数一致），当前仅 4 条");
  // With seven searches the count is capped by the URLs the searches found.
  EXPECT_EQ(news_digest_problem(news_check_digest(urls), prompt, seven, std::nullopt, searched), std::nullopt);
  const SearchUrls one{urls.front()};
  EXPECT_EQ(news_digest_problem(news_check_digest({urls[0]}), prompt, seven, std::nullopt, one),
            "新闻简报须附至少 2 条来源 URL（与 prompt 要求条数一致），当前仅 1 条");
  // A substantive mail counts its own URLs, not the reply's.
  const std::vector<std::string> mailed = {"web_search", "send_email"};
  const mail::EmailBodies mail{news_check_digest(news_check_urls(8, "made.up")), ""};
  auto problem = news_digest_problem(news_check_digest(urls), prompt, mailed, mail, searched);
  ASSERT_TRUE(problem);
  EXPECT_TRUE(problem->starts_with("以下链接未出现在 web_search 结果中")) << *problem;
  // Six searches and a substantive mail pass without the source check.
  std::vector<std::string> six_and_mail(6, "web_search");
  six_and_mail.push_back("send_email");
  EXPECT_EQ(news_digest_problem("", prompt, six_and_mail, mail, searched), std::nullopt);
}

}  // namespace
}  // namespace zelt::scheduled_task
