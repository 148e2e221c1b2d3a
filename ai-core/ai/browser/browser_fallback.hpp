// The browser tool's plain-fetch fallback: when the helper cannot run, a page is fetched with one
// guarded GET (no JavaScript), its title, interactive elements and first text lines pulled out,
// and the result kept as the fallback page that the snapshot and the status report read. Any
// thread; the page slot has its own lock, taken only to copy or replace the page.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/web/fetch_checked.hpp"
#include "base/http/http_client.hpp"

namespace zelt::browser {

// The last page read by the fallback.
struct FallbackPage {
  std::string url;  // as requested
  std::string title;
  std::string html;        // the whole body
  nlohmann::json elements = nlohmann::json::array();  // {ref, tag, text, href, type, selector}
};

inline constexpr std::size_t kFallbackScanBytes = 512 * 1024;
inline constexpr std::size_t kFallbackMaxElements = 200;
inline constexpr std::size_t kFallbackSummaryLines = 30;
inline constexpr std::size_t kFallbackLabelChars = 120;

// The double-quoted value of the attribute `name` in `tag` (the name matched in any ASCII case,
// also as the end of a longer name), or none. Single-quoted and unquoted values are not read.
std::optional<std::string> quoted_attribute_value(std::string_view tag, std::string_view name);

// The first "<title" … ">" … "<" text of `body`, trimmed; empty when any is missing.
std::string fallback_title(std::string_view body);

// The anchors (followed by a space), buttons and inputs of the first 512 KiB of `body`, at most
// 200, as element objects e0, e1, ….
nlohmann::json fallback_elements(std::string_view body);

// What the fallback fetch reaches outside; null members take the web tools' process-wide client
// and the system resolver.
struct FallbackDeps {
  const http::HttpClient* client = nullptr;
  web::FetchGuard guard;
};

// Fetches `url` through the internal-address guard (`allow_insecure` only switches the TLS checks
// off), stores it as the fallback page and gives the result text. Errors: the guard's refusal,
// "请求失败: …", "HTTP <status>" (the previous page kept), "读取响应: …".
std::expected<std::string, std::string> fallback_fetch(const std::string& url, bool allow_insecure,
                                                       const FallbackDeps& deps);

// A copy of the fallback page, none before the first successful fallback fetch.
std::optional<FallbackPage> current_fallback_page();

// Empties the fallback page slot (tests start from a process without one).
void clear_fallback_page_for_testing();

}  // namespace zelt::browser
