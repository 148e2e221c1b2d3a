#include "ai/web_search/text_providers.hpp"

#include "ai/web_search/search_request.hpp"
#include "base/utf8.hpp"

namespace zelt::web_search {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  return base::decode_utf8_lossy(bytes);
}

}  // namespace

std::optional<std::string> extract_anchor_text(std::string_view fragment) {
  const std::size_t gt = fragment.find('>');
  if (gt == std::string_view::npos) return std::nullopt;
  const std::size_t close = fragment.find("</a>", gt + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(base::trim_unicode_space(fragment.substr(gt + 1, close - gt - 1)));
}

std::optional<std::string> extract_xml_tag(std::string_view text, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  const std::size_t start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t from = start + open.size();
  const std::size_t end = text.find(close, from);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(base::trim_unicode_space(text.substr(from, end - from)));
}

std::string decode_html_entities(std::string_view text) {
  std::string out(text);
  replace_all(out, "&amp;", "&");
  replace_all(out, "&lt;", "<");
  replace_all(out, "&gt;", ">");
  replace_all(out, "&quot;", "\"");
  replace_all(out, "&#39;", "'");
  return out;
}

std::string duckduckgo_target(std::string_view href) {
  if (const std::size_t at = href.find("uddg="); at != std::string_view::npos) {
    std::string_view value = href.substr(at + 5);
    value = value.substr(0, value.find('&'));
    return percent_decode(value);
  }
  if (href.starts_with("//")) return "https:" + std::string(href);
  return std::string(href);
}

SearchOutcome search_duckduckgo(std::string_view query, int limit, const SearchTransport& transport) {
  const auto client = build_search_client(transport);
  http::HttpRequest request;
  request.method = http::Method::Post;
  request.url = transport.endpoints.duckduckgo + "/html/";
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = "q=" + form_urlencode(query);
  auto response = detail::send_search_request(*client, std::move(request), detail::Credentials::None);
  if (!response) return std::unexpected(std::move(response).error());
  if (!response->is_success()) return std::unexpected("DuckDuckGo HTTP " + http::status_text(response->status));

  const std::string_view page = response->body;
  std::vector<WebSearchResult> hits;
  std::size_t p = 0;
  while (static_cast<int>(hits.size()) < limit) {
    const std::size_t m = page.find("class=\"result__a\"", p);
    if (m == std::string_view::npos) break;
    const std::string_view fragment = page.substr(m);
    const std::size_t href = fragment.find("href=\"");
    if (href == std::string_view::npos) return std::unexpected(std::string("DuckDuckGo: result link without href"));
    const std::size_t value_start = href + 6;
    const std::size_t value_end = fragment.find('"', value_start);
    if (value_end == std::string_view::npos)
      return std::unexpected(std::string("DuckDuckGo: result link without its closing quote"));
    const auto title = extract_anchor_text(fragment);
    if (!title) return std::unexpected(std::string("DuckDuckGo: result link without its text"));
    std::string snippet;
    if (const std::size_t s = fragment.find("class=\"result__snippet\""); s != std::string_view::npos)
      snippet = extract_anchor_text(fragment.substr(s)).value_or("");
    const std::string url = duckduckgo_target(fragment.substr(value_start, value_end - value_start));
    if (!title->empty()) hits.push_back(WebSearchResult{decode_html_entities(*title), url, decode_html_entities(snippet)});
    p = m + 1;
  }
  if (hits.empty()) return std::unexpected(std::string("DuckDuckGo: no results"));
  return hits;
}

SearchOutcome search_arxiv(std::string_view query, int limit, const SearchTransport& transport) {
  const auto client = build_search_client(transport);
  http::HttpRequest request;
  request.url = transport.endpoints.arxiv_api + "/api/query?search_query=all:" + form_urlencode(query) +
                "&start=0&max_results=" + std::to_string(limit);
  auto response = detail::send_search_request(*client, std::move(request), detail::Credentials::None);
  if (!response) return std::unexpected(std::move(response).error());

  const std::string_view feed = response->body;
  std::vector<WebSearchResult> hits;
  constexpr std::string_view kEntry = "<entry>";
  std::size_t at = feed.find(kEntry);
  for (int examined = 0; at != std::string_view::npos && examined < limit; ++examined) {
    const std::size_t start = at + kEntry.size();
    const std::size_t next = feed.find(kEntry, start);
    const std::string_view part = feed.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
    at = next;
    const auto title = extract_xml_tag(part, "title");
    if (!title || title->empty()) continue;
    std::string one_line = *title;
    for (char& c : one_line)
      if (c == '\n') c = ' ';
    hits.push_back(WebSearchResult{std::move(one_line), extract_xml_tag(part, "id").value_or(""),
                                   detail::first_chars(extract_xml_tag(part, "summary").value_or(""), 280)});
  }
  return hits;
}

}  // namespace zelt::web_search
