#include "ai/web_search/deepseek.hpp"

#include "ai/web_search/search_request.hpp"
#include "base/http/curl_library.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::web_search {

namespace {

constexpr std::size_t kQueryLimit = 128;
constexpr std::size_t kUrlLimit = 8192;

std::string trimmed_member(const nlohmann::json& object, const char* key) {
  const std::string* text = detail::member_text(object, key);
  return text != nullptr ? base::trimmed_unicode_space(*text) : std::string();
}

http::HttpRequest post_json(std::string url, const std::string& key, const nlohmann::json& body) {
  http::HttpRequest r;
  r.method = http::Method::Post;
  r.url = std::move(url);
  r.headers = {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}};
  r.body = detail::compact_json(body);
  r.max_redirects = 0;
  return r;
}

// Why a fetch address is refused before any request, or nothing.
std::optional<std::string> fetch_url_refusal(std::string_view url) {
  const auto& library = http::curl_library();
  if (!library) return "URL 无效: " + library.error().message;
  const http::CurlLibrary& curl = **library;
  CURLU* u = curl.url();
  if (u == nullptr) return std::string("URL 无效: out of memory");
  std::optional<std::string> refusal;
  const std::string text(url);
  const CURLUcode rc = curl.url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    refusal = "URL 无效: " + std::string(curl.url_strerror(rc));
  } else {
    for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD}) {
      char* value = nullptr;
      if (curl.url_get(u, part, &value, 0) == CURLUE_OK && value != nullptr && value[0] != '\0')
        refusal = "DeepSeek Fetch 不允许 URL 携带用户名/密码";
      curl.free(value);
    }
  }
  curl.url_cleanup(u);
  return refusal;
}

}  // namespace

std::string deepseek_http_error_text(int status, std::string_view body, bool english) {
  std::string_view message;
  if (status == 401 || status == 403)
    message = english ? "DeepSeek API key is invalid or lacks permission" : "DeepSeek API Key 无效或无权限";
  else if (status == 402)
    message = english ? "DeepSeek account balance is insufficient" : "DeepSeek 账户余额不足";
  else if (status == 408 || status == 429 || (status >= 500 && status <= 599))
    message = english ? "DeepSeek rate limit or transient failure; retry later" : "DeepSeek 限流或临时故障，请稍后重试";
  else
    message = english ? "DeepSeek request failed" : "DeepSeek 请求失败";
  const std::string detail = detail::first_chars(base::trim_unicode_space(body), 200);
  std::string text = "DeepSeek HTTP " + std::to_string(status) + " — " + std::string(message);
  if (!detail.empty()) text += "：" + detail;
  return text;
}

SearchOutcome search_deepseek(std::string_view query, int limit, std::string_view api_key, bool english,
                              const SearchTransport& transport) {
  const std::string key = base::trimmed_unicode_space(api_key);
  if (key.empty()) return std::unexpected(missing_credential_text("DeepSeek", english));
  if (base::count_chars(query) > kQueryLimit)
    return std::unexpected(std::string(english ? "DeepSeek search query must be at most 128 characters"
                                               : "DeepSeek 搜索 query 不能超过 128 字符"));
  const auto client = build_search_client(transport);
  auto response = client->send(post_json(transport.endpoints.deepseek + "/v1/tools/search", key,
                                         {{"count", limit}, {"need_content", false}, {"query", std::string(query)}}));
  if (!response)
    return std::unexpected((english ? "DeepSeek search request failed: " : "DeepSeek 搜索请求失败: ") +
                           transport_failure_text(response.error()));
  if (!response->is_success()) return std::unexpected(deepseek_http_error_text(response->status, response->body, english));
  auto reply = detail::parse_reply(response->body);
  if (!reply) return std::unexpected("DeepSeek 搜索响应解析失败: " + reply.error());

  std::vector<WebSearchResult> hits;
  const nlohmann::json* results = reply->is_object() && reply->contains("results") ? &(*reply)["results"] : nullptr;
  if (results != nullptr && results->is_array()) {
    for (const nlohmann::json& element : *results) {
      if (static_cast<int>(hits.size()) >= limit) break;
      std::string url = trimmed_member(element, "url");
      if (url.empty()) continue;
      std::string title = trimmed_member(element, "title");
      if (title.empty()) title = std::string(kUntitled);
      std::string snippet = trimmed_member(element, "snippet");
      if (snippet.empty()) snippet = trimmed_member(element, "summary");
      hits.push_back(WebSearchResult{std::move(title), std::move(url), detail::first_chars(snippet, 600)});
    }
  }
  log::info("ai.web_search",
            "DeepSeek 搜索：" + std::to_string(hits.size()) + " 条结果（count 上限 " + std::to_string(limit) + "）");
  return hits;
}

std::expected<DeepSeekFetchResult, std::string> deepseek_fetch_page(std::string_view url, std::string_view api_key,
                                                                    bool english, const SearchTransport& transport) {
  const std::string key = base::trimmed_unicode_space(api_key);
  if (key.empty()) return std::unexpected(missing_credential_text("DeepSeek", english));
  if (base::count_chars(url) > kUrlLimit) return std::unexpected(std::string("URL 过长（DeepSeek Fetch 上限 8192 字符）"));
  if (auto refusal = fetch_url_refusal(url)) return std::unexpected(std::move(*refusal));
  const auto client = build_search_client(transport);
  auto response =
      client->send(post_json(transport.endpoints.deepseek + "/v1/tools/fetch", key, {{"url", std::string(url)}}));
  if (!response)
    return std::unexpected((english ? "DeepSeek Fetch request failed: " : "DeepSeek Fetch 请求失败: ") +
                           transport_failure_text(response.error()));
  if (!response->is_success()) return std::unexpected(deepseek_http_error_text(response->status, response->body, english));
  auto reply = detail::parse_reply(response->body);
  if (!reply) return std::unexpected("DeepSeek Fetch 响应解析失败: " + reply.error());
  DeepSeekFetchResult page{trimmed_member(*reply, "title"), trimmed_member(*reply, "content")};
  if (page.content.empty()) return std::unexpected(std::string("DeepSeek Fetch 未返回页面内容"));
  return page;
}

}  // namespace zelt::web_search
