// An absolute URL taken apart by the HTTP library's own parser, for the places that check an
// address before using it (update addresses, download addresses) or add query pairs to it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace zelt::http {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // as written; an IPv6 address keeps its brackets ("[::1]")
  std::optional<std::string> port;
  std::string path;
  std::optional<std::string> query;
};

// Parses `text` as an absolute URL of any scheme. Blanks, a missing scheme or a malformed
// authority are refused with the parser's message (for example "Bad scheme" or
// "Malformed input to a URL function"), and everything with the HTTP library's error when it cannot
// be opened. Any thread.
Result<UrlParts> parse_absolute_url(std::string_view text);

// `url` with `pairs` appended to its query (after any query it has, joined by "&"), each name and
// value form-encoded (`form_urlencode`: a space as "+"). Fails like `parse_absolute_url`.
Result<std::string> append_query_pairs(std::string_view url,
                                       const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace zelt::http
