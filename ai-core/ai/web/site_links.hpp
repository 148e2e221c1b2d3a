// The same-site links of one page of a site being copied, each with the local file name under
// which the copier stores that page. Never fails; unparsable links are skipped. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelt::web {

struct SitePage {
  std::string url;        // absolute
  std::string file_name;  // one checked path component
  bool operator==(const SitePage&) const = default;
};

// The links of `html` (the page at `page_url`) that stay on `host` (the authority of the copied
// site, as written after "://" in its start address), in page order, repeats included. Fragments,
// javascript: and mailto: links and other hosts are skipped; a relative link is joined to
// `page_url` without its trailing slashes. The file name is the link's last path segment without
// its query, with ".html" added when it has no dot ("index.html" when nothing is left); a name
// that cannot stand as a file name (such as "..") drops the link.
std::vector<SitePage> mirror_site_pages(std::string_view html, std::string_view host, std::string_view page_url);

}  // namespace zelt::web
