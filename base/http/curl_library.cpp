#include "base/http/curl_library.hpp"

#include <vector>

#include "base/platform/shared_library.hpp"

namespace zelt::http {
namespace {

Result<const CurlLibrary*> open_library() {
  // libcurl4 is the OpenSSL build the program is compiled against.
  const auto loaded = platform::open_function_table<CurlLibrary>(
      {"libcurl.so.4", "HTTP support", "libcurl4", "ZELT_CURL_LIBRARY"}, [](CurlLibrary& lib) {
        return std::vector<platform::SymbolSlot>{
            {lib.global_init, "curl_global_init"},
            {lib.free, "curl_free"},
            {lib.easy_init, "curl_easy_init"},
            {lib.easy_cleanup, "curl_easy_cleanup"},
            {lib.easy_reset, "curl_easy_reset"},
            {lib.easy_setopt, "curl_easy_setopt"},
            {lib.easy_getinfo, "curl_easy_getinfo"},
            {lib.easy_strerror, "curl_easy_strerror"},
            {lib.multi_init, "curl_multi_init"},
            {lib.multi_cleanup, "curl_multi_cleanup"},
            {lib.multi_setopt, "curl_multi_setopt"},
            {lib.multi_add_handle, "curl_multi_add_handle"},
            {lib.multi_remove_handle, "curl_multi_remove_handle"},
            {lib.multi_perform, "curl_multi_perform"},
            {lib.multi_poll, "curl_multi_poll"},
            {lib.multi_info_read, "curl_multi_info_read"},
            {lib.slist_append, "curl_slist_append"},
            {lib.slist_free_all, "curl_slist_free_all"},
            {lib.url, "curl_url"},
            {lib.url_cleanup, "curl_url_cleanup"},
            {lib.url_set, "curl_url_set"},
            {lib.url_get, "curl_url_get"},
            {lib.url_strerror, "curl_url_strerror"},
        };
      });
  if (!loaded) return loaded;
  const CurlLibrary* lib = *loaded;
  // Once, before any handle exists and while no other thread can be inside the library.
  if (const CURLcode code = lib->global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
    return std::unexpected(
        Error::format("HTTP support could not start: curl_global_init failed ({})", lib->easy_strerror(code)));
  return lib;
}

}  // namespace

const Result<const CurlLibrary*>& curl_library() {
  static const Result<const CurlLibrary*> loaded = open_library();
  return loaded;
}

}  // namespace zelt::http
