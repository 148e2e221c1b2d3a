#include "ai/web/site_links.hpp"

#include "ai/web/html_text.hpp"
#include "base/path_names.hpp"
#include "base/utf8.hpp"

namespace zelt::web {

namespace {

// The authority of an absolute "scheme://authority/..." text.
std::string_view authority_of(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  std::string_view rest = url.substr(scheme_end + 3);
  return rest.substr(0, rest.find('/'));
}

std::string local_name(std::string_view value) {
  std::string_view segment;
  std::size_t end = value.size();
  while (end > 0) {
    const std::size_t slash = value.rfind('/', end - 1);
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    if (end > start) {
      segment = value.substr(start, end - start);
      break;
    }
    if (slash == std::string_view::npos) break;
    end = slash;
  }
  segment = segment.substr(0, segment.find('?'));
  if (segment.empty()) return "index.html";
  if (segment.find('.') != std::string_view::npos) return std::string(segment);
  return std::string(segment) + ".html";
}

}  // namespace

std::vector<SitePage> mirror_site_pages(std::string_view html, std::string_view host, std::string_view page_url) {
  std::vector<SitePage> pages;
  const std::size_t n = html.size();
  const std::size_t scheme_end = page_url.find("://");
  const std::string scheme =
      scheme_end == std::string_view::npos ? std::string("https") : std::string(page_url.substr(0, scheme_end));
  std::string_view base = page_url;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);

  for (std::size_t i = 0; i + 4 <= n; ++i) {
    if (!starts_with_ascii_nocase(html, i, "<a ") && !starts_with_ascii_nocase(html, i, "<a>")) continue;
    std::size_t href = std::string_view::npos;
    for (std::size_t k = i; k + 5 <= n; ++k)
      if (starts_with_ascii_nocase(html, k, "href=")) {
        href = k;
        break;
      }
    if (href == std::string_view::npos) continue;
    std::size_t start = href + 5;
    char quote = 0;
    if (start < n && (html[start] == '\'' || html[start] == '"')) quote = html[start++];
    if (start >= n) continue;
    const std::size_t end = html.find_first_of(quote == '\'' ? std::string_view("' >") : std::string_view("\" >"), start);
    if (end == std::string_view::npos) continue;
    const std::string decoded = base::decode_utf8_lossy(html.substr(start, end - start));
    const std::string_view value = base::trim_unicode_space(decoded);
    if (value.empty() || value.starts_with("#") || value.starts_with("javascript:") || value.starts_with("mailto:"))
      continue;

    std::string absolute;
    if (value.starts_with("http://") || value.starts_with("https://")) {
      if (authority_of(value) != host) continue;
      absolute = std::string(value);
    } else if (value.starts_with("//")) {
      absolute = "https:" + std::string(value);
      if (authority_of(absolute) != host) continue;
    } else if (value.starts_with("/")) {
      absolute = scheme + "://" + std::string(host) + std::string(value);
    } else {
      absolute = std::string(base) + "/" + std::string(value);
    }
    // The name becomes a file beside the copy's other pages: it must be one plain component.
    auto name = base::checked_path_component(local_name(decoded));
    if (!name) continue;
    pages.push_back(SitePage{std::move(absolute), std::move(*name)});
  }
  return pages;
}

}  // namespace zelt::web
