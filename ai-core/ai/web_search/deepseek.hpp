// The client of the DeepSeek tools API, a paid service: a web search and a page fetch that
// returns the readable text of one page. Both send JSON with the Bearer key, follow no redirect,
// and map failing statuses to one message table. Blocking; any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "ai/web_search/keyed_providers.hpp"

namespace zelt::web_search {

struct DeepSeekFetchResult {
  std::string title;    // may be empty
  std::string content;  // never empty
};

// At most `limit` hits; queries over 128 characters are refused before any request.
SearchOutcome search_deepseek(std::string_view query, int limit, std::string_view api_key, bool english,
                              const SearchTransport& transport = default_search_transport());

// The page at `url` as DeepSeek reads it; URLs over 8192 characters, unparsable ones and ones
// that carry a user name or password are refused before any request. The body carries `url`
// exactly as given.
std::expected<DeepSeekFetchResult, std::string> deepseek_fetch_page(
    std::string_view url, std::string_view api_key, bool english,
    const SearchTransport& transport = default_search_transport());

// "DeepSeek HTTP {status} — {message}：{detail}" (without "：{detail}" for a blank body), the
// detail being the trimmed body's first 200 characters.
std::string deepseek_http_error_text(int status, std::string_view body, bool english);

}  // namespace zelt::web_search
