#include "ai/scheduled_task/news_digest_check.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/web_search/digest_sources.hpp"

namespace zelt::scheduled_task {

namespace {

constexpr std::string_view kItemMark = "条";

}  // namespace

std::size_t required_source_count(std::string_view prompt) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < prompt.size();) {
    if (prompt[i] < '0' || prompt[i] > '9') {
      ++i;
      continue;
    }
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < prompt.size() && prompt[i] >= '0' && prompt[i] <= '9'; ++i) {
      const auto digit = static_cast<std::uint64_t>(prompt[i] - '0');
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
      value = value * 10 + digit;
    }
    if (overflow) value = 0;
    if (i == prompt.size()) break;
    if (prompt.substr(i).starts_with(kItemMark) && value >= 1 && value <= 100) sum += value;
  }
  if (sum == 0) return 3;
  if (sum == 1) return 2;
  return static_cast<std::size_t>(std::min<std::uint64_t>(sum, 8));
}

std::optional<std::string> check_digest_sources(std::string_view text, const SearchUrls& search_urls,
                                                std::size_t required) {
  const std::size_t need = std::max<std::size_t>(2, required);
  const std::vector<std::string> urls = web_search::extract_urls(text);
  if (urls.size() < need)
    return fmt::format("新闻简报须附至少 {} 条来源 URL（与 prompt 要求条数一致），当前仅 {} 条", need, urls.size());
  if (search_urls.empty()) return std::nullopt;
  std::vector<std::string> invented;
  for (const std::string& url : urls)
    if (!search_urls.contains(url)) invented.push_back(url);
  if (invented.empty()) return std::nullopt;
  return fmt::format("以下链接未出现在 web_search 结果中，疑似编造，请删除或重新检索: {}", fmt::join(invented, ", "));
}

std::optional<std::string> news_digest_problem(std::string_view reply, std::string_view prompt, ToolNames tools,
                                               const SentMail& sent, const SearchUrls& search_urls) {
  if (!is_news_prompt(prompt)) return std::nullopt;
  if (!tool_called(tools, "web_search")) return std::string("须先调用 web_search 检索，禁止凭记忆编造新闻");
  const std::size_t searches = raw_search_count(tools);
  if (searches >= kTaskSearchCap && sent_email_is_substantive(tools, sent)) return std::nullopt;
  const std::string deliverable = pick_deliverable_text(reply, tools, sent);
  if (!is_substantive_reply(deliverable)) return std::nullopt;
  std::size_t required = required_source_count(prompt);
  if (searches >= kTaskSearchCap) required = std::min(required, std::max<std::size_t>(2, search_urls.size()));
  return check_digest_sources(deliverable, search_urls, required);
}

}  // namespace zelt::scheduled_task
