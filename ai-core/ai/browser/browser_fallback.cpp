#include "ai/browser/browser_fallback.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ai/web/html_text.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::browser {
namespace {

std::mutex& page_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<FallbackPage>& page_slot() {
  static std::optional<FallbackPage> slot;
  return slot;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// `text` cut to at most `limit` bytes, ending on a character boundary.
std::string_view cut_on_boundary(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string summary_of(std::string_view body) {
  const std::string text = web::html_to_text(body);
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  while (start <= text.size() && kept.size() < kFallbackSummaryLines) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = std::string_view(text).substr(start, end - start);
    if (!base::is_unicode_blank(line)) kept.push_back(line);
    start = end + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '\n';
    out += kept[i];
  }
  return out;
}

}  // namespace

std::optional<std::string> quoted_attribute_value(std::string_view tag, std::string_view name) {
  const std::string lower = ascii_lower(tag);
  const std::string pattern = ascii_lower(name) + "=\"";
  const std::size_t at = lower.find(pattern);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t begin = at + pattern.size();
  const std::size_t end = tag.find('"', begin);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(tag.substr(begin, end - begin));
}

std::string fallback_title(std::string_view body) {
  const std::size_t open = body.find("<title");
  if (open == std::string_view::npos) return {};
  const std::size_t close = body.find('>', open);
  if (close == std::string_view::npos) return {};
  const std::size_t end = body.find('<', close + 1);
  if (end == std::string_view::npos) return {};
  return std::string(base::trim_unicode_space(body.substr(close + 1, end - close - 1)));
}

nlohmann::json fallback_elements(std::string_view body) {
  const std::string_view region = cut_on_boundary(body, kFallbackScanBytes);
  const std::string lower = ascii_lower(region);
  const std::string_view view = lower;
  auto elements = nlohmann::json::array();
  for (std::size_t i = 0; i + 2 < region.size(); ++i) {
    const char* tag = nullptr;
    if (view.substr(i).starts_with("<a ")) {
      tag = "a";
    } else if (view.substr(i).starts_with("<button")) {
      tag = "button";
    } else if (view.substr(i).starts_with("<input")) {
      tag = "input";
    } else {
      continue;
    }
    const std::size_t close = region.find('>', i);
    const std::string_view tag_text = close == std::string_view::npos ? std::string_view() : region.substr(i, close - i);
    auto attr = [&](std::string_view name) { return quoted_attribute_value(tag_text, name).value_or(""); };
    const std::string href = attr("href");
    std::string label = attr("aria-label");
    if (label.empty()) label = attr("placeholder");
    if (label.empty()) label = attr("value");
    const std::string name = attr("name");
    const std::string type = attr("type");
    const std::string id = attr("id");
    std::string selector;
    if (!id.empty()) {
      selector = "#" + id;
    } else if (!name.empty()) {
      selector = fmt::format("{}[name=\"{}\"]", tag, name);
    } else if (std::string_view(tag) == "a" && !href.empty()) {
      selector = fmt::format("a[href=\"{}\"]", href);
    }
    elements.push_back({{"ref", fmt::format("e{}", elements.size())},
                        {"tag", tag},
                        {"text", std::string(base::prefix_chars(label, kFallbackLabelChars))},
                        {"href", href},
                        {"type", type},
                        {"selector", selector}});
    if (elements.size() == kFallbackMaxElements) break;
  }
  return elements;
}

std::expected<std::string, std::string> fallback_fetch(const std::string& url, bool allow_insecure,
                                                       const FallbackDeps& deps) {
  http::HttpRequest request;
  request.url = url;
  request.headers.push_back({"User-Agent", "Zelt-Agent/1.0 (browser-fallback)"});
  request.timeout = std::chrono::seconds(25);
  if (allow_insecure) request.certificate_check = http::CertificateCheck::AcceptInvalid;
  const http::HttpClient& client = deps.client ? *deps.client : web::web_fetch_client();
  auto response = web::fetch_checked(client, std::move(request), deps.guard);
  if (!response) {
    // The guard's refusal is its own text; other failures are the request's.
    if (response.error().kind == http::TransportErrorKind::Refused) return std::unexpected(response.error().message);
    return std::unexpected("请求失败: " + response.error().full_text());
  }
  if (!response->is_success()) return std::unexpected(fmt::format("HTTP {}", response->status));
  std::string body = base::decode_utf8_lossy(response->body);

  FallbackPage page{.url = url, .title = fallback_title(body), .html = {}, .elements = fallback_elements(body)};
  const std::string summary = summary_of(body);
  page.html = std::move(body);
  std::string title = page.title;
  {
    std::lock_guard lock(page_mutex());
    page_slot() = std::move(page);
  }
  return fmt::format("已抓取（fetch 降级）{}\nURL: {}\n标题: {}\n\n{}", "（fetch 降级：无 JS 渲染，browser_act 不可用）", url,
                     title, summary);
}

std::optional<FallbackPage> current_fallback_page() {
  std::lock_guard lock(page_mutex());
  return page_slot();
}

void clear_fallback_page_for_testing() {
  std::lock_guard lock(page_mutex());
  page_slot().reset();
}

}  // namespace zelt::browser
