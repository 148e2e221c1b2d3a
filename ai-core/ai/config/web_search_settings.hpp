// The settings of the web search and page-fetch tools, held under the configuration key
// `web_search`: the switch, the default search service, the result limit, the fetch cache, the
// exceptions to the fetch guard and the credentials of the services.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/record/record.hpp"

namespace zelt::config {

// The search services, in their stored order; the first is the default.
enum class SearchProvider { DuckDuckGo, Brave, Bing, GoogleCse, Serper, DeepSeek, Arxiv, SemanticScholar, PubMed };

constexpr auto record_words(record::of<SearchProvider>) {
  return record::words<SearchProvider>("SearchProvider", "duck_duck_go", "brave", "bing", "google_cse", "serper",
                                       "deepseek", "arxiv", "semantic_scholar", "pub_med");
}

// How the page-fetch tool fetches: by itself, or through the DeepSeek fetch service.
enum class FetchProvider { Native, DeepSeek };

constexpr auto record_words(record::of<FetchProvider>) {
  return record::words<FetchProvider>("FetchProvider", "native", "deepseek");
}

// Every key defaults, so `{}` and `[]` read as the member initialisers, which are also the record
// default taken when the configuration has no `web_search` key. Every key is always written.
//
// The credential texts (the seven `*_api_key` fields and `google_cx`) are secrets, listed in
// settings_secret_fields.hpp and kept encrypted at rest; displays mask the keys and show
// `google_cx`. The codec keeps whatever text it is given, encrypted or not.
struct WebSearchSettings {
  bool enabled = false;
  SearchProvider default_provider = SearchProvider::DuckDuckGo;
  // The most results one search returns.
  std::uint8_t max_results = 8;
  // Seconds a fetched page is served from the cache; 0 switches the cache off.
  std::uint64_t fetch_cache_ttl_secs = 3600;
  // Domains the fetcher may reach although they resolve to a local or intranet address; kept in
  // file order with duplicates.
  std::vector<std::string> fetch_ssrf_allowlist;
  std::string brave_api_key;
  std::string bing_api_key;
  std::string google_api_key;
  // The Google custom search engine identifier.
  std::string google_cx;
  std::string serper_api_key;
  // The key of both the DeepSeek search and the DeepSeek fetch service.
  std::string deepseek_api_key;
  FetchProvider fetch_provider = FetchProvider::Native;
  std::string semantic_scholar_api_key;

  bool operator==(const WebSearchSettings&) const = default;
};

constexpr auto record_fields(record::of<WebSearchSettings>) {
  using R = WebSearchSettings;
  using record::field;
  return record::describe<R>(
      "WebSearchSettings", record::defaults, field("enabled", &R::enabled),
      field("default_provider", &R::default_provider), field("max_results", &R::max_results),
      field("fetch_cache_ttl_secs", &R::fetch_cache_ttl_secs), field("fetch_ssrf_allowlist", &R::fetch_ssrf_allowlist),
      field("brave_api_key", &R::brave_api_key), field("bing_api_key", &R::bing_api_key),
      field("google_api_key", &R::google_api_key), field("google_cx", &R::google_cx),
      field("serper_api_key", &R::serper_api_key), field("deepseek_api_key", &R::deepseek_api_key),
      field("fetch_provider", &R::fetch_provider), field("semantic_scholar_api_key", &R::semantic_scholar_api_key));
}
ZELT_RECORD_CODEC_DECLARE(WebSearchSettings);

}  // namespace zelt::config
