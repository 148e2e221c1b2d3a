// What every web search adapter shares: the hit record, the provider names, the base addresses of
// the services, the HTTP client every search and DeepSeek fetch request goes through, the form
// encoder and the common texts for missing credentials and failed statuses.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "ai/config/web_search_settings.hpp"
#include "base/http/http_client.hpp"
#include "base/http/url_text.hpp"

namespace zelt::web_search {

using config::SearchProvider;

// One hit of a search, in the provider's order.
struct WebSearchResult {
  std::string title;
  std::string url;
  std::string snippet;
  bool operator==(const WebSearchResult&) const = default;
};

// The title of a hit the provider gave none, and its English form after the search.
inline constexpr std::string_view kUntitled = "无标题";
inline constexpr std::string_view kUntitledEnglish = "Untitled";

// The name of `provider` in the result text, in Chinese or English.
std::string_view provider_display_name(SearchProvider provider, bool english);

// The base address (scheme, host and port) of every service the searches reach. The defaults are
// the public services; tests hand loopback servers.
struct SearchEndpoints {
  std::string duckduckgo = "https://html.duckduckgo.com";
  std::string brave = "https://api.search.brave.com";
  std::string bing = "https://api.bing.microsoft.com";
  std::string google = "https://www.googleapis.com";
  std::string serper = "https://google.serper.dev";
  std::string deepseek = "https://api.deepseek.com";
  // The export API is plain HTTP.
  std::string arxiv_api = "http://export.arxiv.org";
  std::string arxiv_pages = "https://arxiv.org";
  std::string semantic_scholar = "https://api.semanticscholar.org";
  std::string ncbi_eutils = "https://eutils.ncbi.nlm.nih.gov";
  std::string pubmed_pages = "https://pubmed.ncbi.nlm.nih.gov";
};

// How search requests are sent: where to, the bound of one request, and the proxy rule (the
// environment's by default; tests turn it off).
struct SearchTransport {
  SearchEndpoints endpoints;
  std::chrono::milliseconds timeout{std::chrono::seconds(25)};
  http::ProxySettings proxy;
};

// The public services with the 25-second bound.
const SearchTransport& default_search_transport();

// The user agent of every search request.
inline constexpr std::string_view kSearchUserAgent = "Zelt Agent/0.1 (desktop; +https://zelt-agent.dev)";

// A new client for one adapter call: kSearchUserAgent and the transport's total time-out. Keyed
// requests are sent with redirects off (see the adapters), so a key never follows a redirect to
// another host.
std::unique_ptr<http::HttpClient> build_search_client(const SearchTransport& transport);

// Query values and form bodies are encoded by the HTTP library's one encoder.
using http::form_urlencode;

// "请在 AI 初始化 → 联网搜索 中配置 {name} API Key" / "Configure the {name} API key in AI setup → Web search".
std::string missing_credential_text(std::string_view short_name, bool english);

// The description of a failed exchange: the client's text, never the request address (a key may
// travel in its query).
std::string transport_failure_text(const http::TransportError& error);

}  // namespace zelt::web_search
