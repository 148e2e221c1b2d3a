#include "ai/web_search/keyed_providers.hpp"

#include <algorithm>

#include "ai/web_search/search_request.hpp"
#include "base/utf8.hpp"

namespace zelt::web_search {

namespace {

using detail::Credentials;
using detail::member_text;
using detail::title_or_placeholder;

// The hits of the array at `pointer` (none when it is missing or no array), first `limit` of them.
template <typename Map>
std::vector<WebSearchResult> map_array(const nlohmann::json& reply, const nlohmann::json::json_pointer& pointer,
                                       int limit, Map map) {
  std::vector<WebSearchResult> hits;
  const nlohmann::json* array = detail::at_pointer(reply, pointer);
  if (array == nullptr || !array->is_array()) return hits;
  for (const nlohmann::json& element : *array) {
    if (static_cast<int>(hits.size()) >= limit) break;
    hits.push_back(map(element));
  }
  return hits;
}

std::string text_or_empty(const std::string* text) { return text != nullptr ? *text : std::string(); }

WebSearchResult map_fields(const nlohmann::json& element, const char* title, const char* url, const char* snippet) {
  return WebSearchResult{title_or_placeholder(member_text(element, title)), text_or_empty(member_text(element, url)),
                         text_or_empty(member_text(element, snippet))};
}

http::HttpRequest get(std::string url) {
  http::HttpRequest r;
  r.url = std::move(url);
  return r;
}

// GET with a key, status tested: the common road of Brave and Bing.
SearchOutcome keyed_status_search(std::string url, std::string header, const std::string& key,
                                  std::string_view label, bool with_accept, const SearchTransport& transport,
                                  const nlohmann::json::json_pointer& pointer, int limit, const char* title,
                                  const char* snippet) {
  const auto client = build_search_client(transport);
  http::HttpRequest request = get(std::move(url));
  if (with_accept) request.headers.push_back({"Accept", "application/json"});
  request.headers.push_back({std::move(header), key});
  auto response = detail::send_search_request(*client, std::move(request), Credentials::Carried);
  if (!response) return std::unexpected(std::move(response).error());
  if (!response->is_success()) return std::unexpected(std::string(label) + " API HTTP " + http::status_text(response->status));
  auto reply = detail::parse_reply(response->body);
  if (!reply) return std::unexpected(std::move(reply).error());
  return map_array(*reply, pointer, limit,
                   [&](const nlohmann::json& e) { return map_fields(e, title, "url", snippet); });
}

}  // namespace

SearchOutcome search_brave(std::string_view query, int limit, std::string_view api_key, bool english,
                           const SearchTransport& transport) {
  const std::string key = base::trimmed_unicode_space(api_key);
  if (key.empty()) return std::unexpected(missing_credential_text("Brave", english));
  return keyed_status_search(transport.endpoints.brave + "/res/v1/web/search?q=" + form_urlencode(query) +
                                 "&count=" + std::to_string(limit),
                             "X-Subscription-Token", key, "Brave", true, transport,
                             nlohmann::json::json_pointer("/web/results"), limit, "title", "description");
}

SearchOutcome search_bing(std::string_view query, int limit, std::string_view api_key, bool english,
                          const SearchTransport& transport) {
  const std::string key = base::trimmed_unicode_space(api_key);
  if (key.empty()) return std::unexpected(missing_credential_text("Bing", english));
  return keyed_status_search(transport.endpoints.bing + "/v7.0/search?q=" + form_urlencode(query) +
                                 "&count=" + std::to_string(limit),
                             "Ocp-Apim-Subscription-Key", key, "Bing", false, transport,
                             nlohmann::json::json_pointer("/webPages/value"), limit, "name", "snippet");
}

SearchOutcome search_google_cse(std::string_view query, int limit, std::string_view api_key, std::string_view cx,
                                bool english, const SearchTransport& transport) {
  const std::string key = base::trimmed_unicode_space(api_key);
  if (key.empty()) return std::unexpected(missing_credential_text("Google", english));
  const std::string engine = base::trimmed_unicode_space(cx);
  if (engine.empty())
    return std::unexpected(std::string(english ? "Configure the Google Custom Search CX (search engine ID)"
                                               : "请配置 Google 自定义搜索 CX（搜索引擎 ID）"));
  const int num = std::min(limit, 10);
  const auto client = build_search_client(transport);
  auto response = detail::send_search_request(
      *client,
      get(transport.endpoints.google + "/customsearch/v1?key=" + form_urlencode(key) + "&cx=" + form_urlencode(engine) +
          "&q=" + form_urlencode(query) + "&num=" + std::to_string(num)),
      Credentials::Carried);
  if (!response) return std::unexpected(std::move(response).error());
  auto reply = detail::parse_reply(response->body);
  if (!reply) return std::unexpected(std::move(reply).error());
  return map_array(*reply, nlohmann::json::json_pointer("/items"), num,
                   [](const nlohmann::json& e) { return map_fields(e, "title", "link", "snippet"); });
}

SearchOutcome search_serper(std::string_view query, int limit, std::string_view api_key, bool english,
                            const SearchTransport& transport) {
  const std::string key = base::trimmed_unicode_space(api_key);
  if (key.empty()) return std::unexpected(missing_credential_text("Serper", english));
  const auto client = build_search_client(transport);
  http::HttpRequest request;
  request.method = http::Method::Post;
  request.url = transport.endpoints.serper + "/search";
  request.headers = {{"X-API-KEY", key}, {"Content-Type", "application/json"}};
  // Members in byte order of their keys.
  request.body = detail::compact_json(nlohmann::json{{"num", limit}, {"q", std::string(query)}});
  auto response = detail::send_search_request(*client, std::move(request), Credentials::Carried);
  if (!response) return std::unexpected(std::move(response).error());
  auto reply = detail::parse_reply(response->body);
  if (!reply) return std::unexpected(std::move(reply).error());
  return map_array(*reply, nlohmann::json::json_pointer("/organic"), limit,
                   [](const nlohmann::json& e) { return map_fields(e, "title", "link", "snippet"); });
}

SearchOutcome search_semantic_scholar(std::string_view query, int limit, std::string_view api_key,
                                      const SearchTransport& transport) {
  const std::string key = base::trimmed_unicode_space(api_key);
  const auto client = build_search_client(transport);
  http::HttpRequest request = get(transport.endpoints.semantic_scholar + "/graph/v1/paper/search?query=" +
                                  form_urlencode(query) + "&limit=" + std::to_string(limit) +
                                  "&fields=title,abstract,url,externalIds");
  request.headers.push_back({"Accept", "application/json"});
  if (!key.empty()) request.headers.push_back({"x-api-key", key});
  auto response = detail::send_search_request(*client, std::move(request),
                                              key.empty() ? Credentials::None : Credentials::Carried);
  if (!response) return std::unexpected(std::move(response).error());
  auto reply = detail::parse_reply(response->body);
  if (!reply) return std::unexpected(std::move(reply).error());
  const std::string& pages = transport.endpoints.arxiv_pages;
  return map_array(*reply, nlohmann::json::json_pointer("/data"), limit, [&](const nlohmann::json& e) {
    WebSearchResult hit;
    hit.title = title_or_placeholder(member_text(e, "title"));
    if (const std::string* url = member_text(e, "url")) {
      hit.url = *url;
    } else if (const nlohmann::json* id = detail::at_pointer(e, nlohmann::json::json_pointer("/externalIds/ArXiv"))) {
      if (const std::string* text = detail::json_text(*id)) hit.url = pages + "/abs/" + *text;
    }
    hit.snippet = detail::first_chars(text_or_empty(member_text(e, "abstract")), 280);
    return hit;
  });
}

SearchOutcome search_pubmed(std::string_view query, int limit, const SearchTransport& transport) {
  const auto client = build_search_client(transport);
  auto search = detail::send_search_request(
      *client,
      get(transport.endpoints.ncbi_eutils + "/entrez/eutils/esearch.fcgi?db=pubmed&term=" + form_urlencode(query) +
          "&retmax=" + std::to_string(limit) + "&retmode=json"),
      Credentials::None);
  if (!search) return std::unexpected(std::move(search).error());
  auto found = detail::parse_reply(search->body);
  if (!found) return std::unexpected(std::move(found).error());
  std::vector<std::string> ids;
  const nlohmann::json* id_list = detail::at_pointer(*found, nlohmann::json::json_pointer("/esearchresult/idlist"));
  if (id_list != nullptr && id_list->is_array())
    for (const nlohmann::json& id : *id_list)
      if (const std::string* text = detail::json_text(id)) ids.push_back(*text);
  if (ids.empty()) return std::vector<WebSearchResult>{};

  std::string joined;
  for (const std::string& id : ids) joined += (joined.empty() ? "" : ",") + id;
  auto summary = detail::send_search_request(
      *client, get(transport.endpoints.ncbi_eutils + "/entrez/eutils/esummary.fcgi?db=pubmed&id=" + joined +
                   "&retmode=json"),
      Credentials::None);
  if (!summary) return std::unexpected(std::move(summary).error());
  auto reply = detail::parse_reply(summary->body);
  if (!reply) return std::unexpected(std::move(reply).error());
  std::vector<WebSearchResult> hits;
  if (!reply->is_object() || !reply->contains("result") || !(*reply)["result"].is_object()) return hits;
  const nlohmann::json& result = (*reply)["result"];
  for (const std::string& id : ids) {
    const auto entry = result.find(id);
    if (entry == result.end()) continue;
    hits.push_back(WebSearchResult{title_or_placeholder(member_text(*entry, "title")),
                                   transport.endpoints.pubmed_pages + "/" + id + "/", ""});
  }
  return hits;
}

}  // namespace zelt::web_search
