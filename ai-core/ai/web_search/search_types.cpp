#include "ai/web_search/search_types.hpp"

namespace zelt::web_search {

std::string_view provider_display_name(SearchProvider provider, bool english) {
  switch (provider) {
    case SearchProvider::DuckDuckGo: return english ? "DuckDuckGo (no key)" : "DuckDuckGo（免密钥）";
    case SearchProvider::Brave: return "Brave Search";
    case SearchProvider::Bing: return "Bing Web Search";
    case SearchProvider::GoogleCse: return english ? "Google Custom Search" : "Google 自定义搜索";
    case SearchProvider::Serper: return english ? "Serper (Google)" : "Serper（Google）";
    case SearchProvider::DeepSeek:
      return english ? "DeepSeek Search (paid per request)" : "DeepSeek 搜索（按次计费）";
    case SearchProvider::Arxiv: return english ? "arXiv papers" : "arXiv 论文";
    case SearchProvider::SemanticScholar: return "Semantic Scholar";
    case SearchProvider::PubMed: return english ? "PubMed medical literature" : "PubMed 医学文献";
  }
  return "";
}

const SearchTransport& default_search_transport() {
  static const SearchTransport transport;
  return transport;
}

std::unique_ptr<http::HttpClient> build_search_client(const SearchTransport& transport) {
  http::HttpClientOptions options;
  options.user_agent = std::string(kSearchUserAgent);
  options.timeout = transport.timeout;
  options.proxy = transport.proxy;
  return std::make_unique<http::HttpClient>(std::move(options));
}

std::string missing_credential_text(std::string_view short_name, bool english) {
  if (english) return "Configure the " + std::string(short_name) + " API key in AI setup → Web search";
  return "请在 AI 初始化 → 联网搜索 中配置 " + std::string(short_name) + " API Key";
}

std::string transport_failure_text(const http::TransportError& error) { return error.full_text(); }

}  // namespace zelt::web_search
