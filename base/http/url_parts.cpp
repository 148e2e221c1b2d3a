#include "base/http/url_parts.hpp"

#include <memory>

#include "base/http/curl_library.hpp"
#include "base/http/url_text.hpp"
#include "base/text_case.hpp"

namespace zelt::http {

namespace {

struct UrlHandleFree {
  const CurlLibrary* curl = nullptr;
  void operator()(CURLU* handle) const { curl->url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleFree>;

Error parser_error(const CurlLibrary& curl, CURLUcode code) { return Error(curl.url_strerror(code)); }

Result<UrlHandle> parse_handle(std::string_view text) {
  const auto& library = curl_library();
  if (!library) return std::unexpected(library.error());
  const CurlLibrary* curl = *library;
  UrlHandle handle(curl->url(), UrlHandleFree{curl});
  if (!handle) return std::unexpected(Error("out of memory"));
  const std::string owned(text);
  const CURLUcode code = curl->url_set(handle.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) return std::unexpected(parser_error(*curl, code));
  return handle;
}

// One part of a parsed URL; nothing when the URL has none.
std::optional<std::string> part(const UrlHandle& handle, CURLUPart which) {
  const CurlLibrary& curl = *handle.get_deleter().curl;
  char* value = nullptr;
  if (curl.url_get(handle.get(), which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl.free(value);
  return out;
}

}  // namespace

Result<UrlParts> parse_absolute_url(std::string_view text) {
  const UrlHandle handle = ZELT_TRY(parse_handle(text));
  UrlParts parts;
  parts.scheme = base::ascii_lower(part(handle, CURLUPART_SCHEME).value_or(""));
  parts.host = part(handle, CURLUPART_HOST).value_or("");
  parts.port = part(handle, CURLUPART_PORT);
  parts.path = part(handle, CURLUPART_PATH).value_or("");
  parts.query = part(handle, CURLUPART_QUERY);
  return parts;
}

Result<std::string> append_query_pairs(std::string_view url,
                                       const std::vector<std::pair<std::string, std::string>>& pairs) {
  const UrlHandle handle = ZELT_TRY(parse_handle(url));
  std::string query = part(handle, CURLUPART_QUERY).value_or("");
  for (const auto& [name, value] : pairs) {
    if (!query.empty()) query.push_back('&');
    query += form_urlencode(name);
    query.push_back('=');
    query += form_urlencode(value);
  }
  const CurlLibrary& curl = *handle.get_deleter().curl;
  const CURLUcode code = curl.url_set(handle.get(), CURLUPART_QUERY, query.c_str(), 0);
  if (code != CURLUE_OK) return std::unexpected(parser_error(curl, code));
  auto joined = part(handle, CURLUPART_URL);
  if (!joined) return std::unexpected(Error("Malformed input to a URL function"));
  return *joined;
}

}  // namespace zelt::http
