#include "base/http/url_parts.hpp"

#include <curl/curl.h>

#include <memory>

#include "base/http/url_text.hpp"
#include "base/text_case.hpp"

namespace zelt::http {

namespace {

struct UrlHandleFree {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleFree>;

Error parser_error(CURLUcode code) { return Error(curl_url_strerror(code)); }

Result<UrlHandle> parse_handle(std::string_view text) {
  UrlHandle handle(curl_url());
  if (!handle) return std::unexpected(Error("out of memory"));
  const std::string owned(text);
  const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) return std::unexpected(parser_error(code));
  return handle;
}

// One part of a parsed URL; nothing when the URL has none.
std::optional<std::string> part(CURLU* handle, CURLUPart which) {
  char* value = nullptr;
  if (curl_url_get(handle, which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

}  // namespace

Result<UrlParts> parse_absolute_url(std::string_view text) {
  const UrlHandle handle = ZELT_TRY(parse_handle(text));
  UrlParts parts;
  parts.scheme = base::ascii_lower(part(handle.get(), CURLUPART_SCHEME).value_or(""));
  parts.host = part(handle.get(), CURLUPART_HOST).value_or("");
  parts.port = part(handle.get(), CURLUPART_PORT);
  parts.path = part(handle.get(), CURLUPART_PATH).value_or("");
  parts.query = part(handle.get(), CURLUPART_QUERY);
  return parts;
}

Result<std::string> append_query_pairs(std::string_view url,
                                       const std::vector<std::pair<std::string, std::string>>& pairs) {
  const UrlHandle handle = ZELT_TRY(parse_handle(url));
  std::string query = part(handle.get(), CURLUPART_QUERY).value_or("");
  for (const auto& [name, value] : pairs) {
    if (!query.empty()) query.push_back('&');
    query += form_urlencode(name);
    query.push_back('=');
    query += form_urlencode(value);
  }
  const CURLUcode code = curl_url_set(handle.get(), CURLUPART_QUERY, query.c_str(), 0);
  if (code != CURLUE_OK) return std::unexpected(parser_error(code));
  auto joined = part(handle.get(), CURLUPART_URL);
  if (!joined) return std::unexpected(Error("Malformed input to a URL function"));
  return *joined;
}

}  // namespace zelt::http
