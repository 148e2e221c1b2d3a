#include "ai/web_search/web_search.hpp"

#include <nlohmann/json.hpp>

#include "ai/web_search/deepseek.hpp"
#include "ai/web_search/text_providers.hpp"
#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::web_search {

namespace {

constexpr std::size_t kQueryLimit = 500;
constexpr std::string_view kWebSearchLog = "ai.web_search";

bool present(std::string_view credential) { return !base::is_unicode_blank(credential); }

SearchOutcome duckduckgo_with_fallback(std::string_view query, int limit, const config::WebSearchSettings& s,
                                       bool english, const SearchTransport& transport) {
  auto first = search_duckduckgo(query, limit, transport);
  if (first && !first->empty()) return first;
  log::write_log_line(log::Level::Warn, kWebSearchLog, "DDG 搜索失败/无结果，尝试降级…");
  struct Fallback {
    std::string_view name;
    const std::string& key;
    SearchOutcome (*search)(std::string_view, int, std::string_view, bool, const SearchTransport&);
  };
  const Fallback chain[] = {{"Brave Search", s.brave_api_key, &search_brave},
                            {"Bing Web Search", s.bing_api_key, &search_bing},
                            {"Serper（Google）", s.serper_api_key, &search_serper}};
  for (const Fallback& f : chain) {
    if (!present(f.key)) continue;
    auto hits = f.search(query, limit, f.key, english, transport);
    if (!hits || hits->empty()) continue;
    log::write_log_line(log::Level::Info, kWebSearchLog,
                        "DDG 已降级为 " + std::string(f.name) + "，" + std::to_string(hits->size()) + " 条结果");
    return hits;
  }
  return std::unexpected(std::string(
      english ? "DuckDuckGo search failed and no fallback engine is available (configure a Brave/Bing/Serper API key in "
                "settings)"
              : "DuckDuckGo 搜索失败且无可用的备用搜索引擎（请在设置中配置 Brave/Bing/Serper API Key）"));
}

}  // namespace

std::expected<std::string, std::string> read_search_query(const nlohmann::json& arguments, bool english) {
  const nlohmann::json* value = nullptr;
  if (arguments.is_object()) {
    const auto it = arguments.find("query");
    if (it != arguments.end() && it->is_string()) value = &*it;
  }
  const std::string_view query = value != nullptr ? base::trim_unicode_space(value->get_ref<const std::string&>())
                                                  : std::string_view();
  if (query.empty())
    return std::unexpected(std::string(english ? "Missing search keyword `query`" : "缺少搜索关键词 `query`"));
  if (base::count_chars(query) > kQueryLimit)
    return std::unexpected(
        std::string(english ? "Search keyword too long (max 500 chars)" : "搜索关键词过长（最多 500 字符）"));
  return std::string(query);
}

std::string add_search_year(std::string_view query, const base::WallClock& clock) {
  const std::string year = base::local_time_text(clock(), "%Y");
  if (query.find(year) != std::string_view::npos) return std::string(query);
  const std::string lower = base::ascii_lower(query);
  for (std::string_view word : {"latest", "recent", "today"})
    if (lower.find(word) != std::string::npos) return std::string(query);
  for (std::string_view word : {"今日", "最新", "近期", "本周"})
    if (query.find(word) != std::string_view::npos) return std::string(query);
  return std::string(query) + " " + year;
}

int effective_result_limit(std::uint8_t max_results) {
  if (max_results == 0) return 1;
  return max_results > 15 ? 15 : max_results;
}

SearchOutcome run_web_search(SearchProvider provider, std::string_view query, const config::WebSearchSettings& s,
                             bool english, const SearchTransport& transport) {
  if (!s.enabled)
    return std::unexpected(
        std::string(english ? "Web search is not enabled (AI setup → Web search)" : "联网搜索未启用（AI 初始化 → 联网搜索）"));
  const int limit = effective_result_limit(s.max_results);
  SearchOutcome hits;
  switch (provider) {
    case SearchProvider::DuckDuckGo: hits = duckduckgo_with_fallback(query, limit, s, english, transport); break;
    case SearchProvider::Brave: hits = search_brave(query, limit, s.brave_api_key, english, transport); break;
    case SearchProvider::Bing: hits = search_bing(query, limit, s.bing_api_key, english, transport); break;
    case SearchProvider::GoogleCse:
      hits = search_google_cse(query, limit, s.google_api_key, s.google_cx, english, transport);
      break;
    case SearchProvider::Serper: hits = search_serper(query, limit, s.serper_api_key, english, transport); break;
    case SearchProvider::DeepSeek: hits = search_deepseek(query, limit, s.deepseek_api_key, english, transport); break;
    case SearchProvider::Arxiv: hits = search_arxiv(query, limit, transport); break;
    case SearchProvider::SemanticScholar:
      hits = search_semantic_scholar(query, limit, s.semantic_scholar_api_key, transport);
      break;
    case SearchProvider::PubMed: hits = search_pubmed(query, limit, transport); break;
  }
  if (hits && english)
    for (WebSearchResult& hit : *hits)
      if (hit.title == kUntitled) hit.title = std::string(kUntitledEnglish);
  return hits;
}

std::string render_search_results(SearchProvider provider, std::string_view query,
                                  const std::vector<WebSearchResult>& results, bool english) {
  const std::string name(provider_display_name(provider, english));
  if (results.empty()) {
    if (english) return "Platform [" + name + "] found no results for \"" + std::string(query) + "\".";
    return "平台 [" + name + "] 未找到与「" + std::string(query) + "」相关的结果。";
  }
  std::string text = english ? "Web search done · provider: " + name + " · query: " + std::string(query)
                             : "联网搜索完成 · 平台：" + name + " · 关键词：" + std::string(query);
  text += "\n\n";
  for (std::size_t i = 0; i < results.size(); ++i) {
    const WebSearchResult& hit = results[i];
    text += std::to_string(i + 1) + ". " + hit.title + "\n   URL: " + hit.url + "\n   " + hit.snippet + "\n\n";
  }
  return text;
}

}  // namespace zelt::web_search
