#include "base/http/curl_library.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <type_traits>

namespace zelt::http {
namespace {

// The Debian package that ships libcurl.so.4 (the OpenSSL build the program is compiled against).
constexpr const char* kCurlPackage = "libcurl4";
constexpr const char* kCurlSoname = "libcurl.so.4";

Error unavailable(const std::string& reason) {
  return Error::format("HTTP support is not available: install the Debian package {} (apt-get install {}); {}",
                       kCurlPackage, kCurlPackage, reason);
}

Result<const CurlLibrary*> open_library() {
  const char* named = std::getenv("ZELT_CURL_LIBRARY");
  const std::string file = named != nullptr && *named != '\0' ? named : kCurlSoname;
  // RTLD_LOCAL: the library's symbols serve only this table, never another library's lookups.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    return std::unexpected(unavailable(reason != nullptr ? reason : file));
  }
  auto* lib = new CurlLibrary();  // lives as long as the process, like the library
  const char* missing = nullptr;
  auto bind = [&](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(handle, name));
    if (slot == nullptr && missing == nullptr) missing = name;
  };
  bind(lib->global_init, "curl_global_init");
  bind(lib->free, "curl_free");
  bind(lib->easy_init, "curl_easy_init");
  bind(lib->easy_cleanup, "curl_easy_cleanup");
  bind(lib->easy_reset, "curl_easy_reset");
  bind(lib->easy_setopt, "curl_easy_setopt");
  bind(lib->easy_getinfo, "curl_easy_getinfo");
  bind(lib->easy_strerror, "curl_easy_strerror");
  bind(lib->multi_init, "curl_multi_init");
  bind(lib->multi_cleanup, "curl_multi_cleanup");
  bind(lib->multi_setopt, "curl_multi_setopt");
  bind(lib->multi_add_handle, "curl_multi_add_handle");
  bind(lib->multi_remove_handle, "curl_multi_remove_handle");
  bind(lib->multi_perform, "curl_multi_perform");
  bind(lib->multi_poll, "curl_multi_poll");
  bind(lib->multi_info_read, "curl_multi_info_read");
  bind(lib->slist_append, "curl_slist_append");
  bind(lib->slist_free_all, "curl_slist_free_all");
  bind(lib->url, "curl_url");
  bind(lib->url_cleanup, "curl_url_cleanup");
  bind(lib->url_set, "curl_url_set");
  bind(lib->url_get, "curl_url_get");
  bind(lib->url_strerror, "curl_url_strerror");
  if (missing != nullptr) {
    delete lib;
    return std::unexpected(unavailable(file + " has no " + missing));
  }
  // Once, before any handle exists and while no other thread can be inside the library.
  if (const CURLcode code = lib->global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    const Error failed = Error::format("HTTP support could not start: curl_global_init failed ({})",
                                       lib->easy_strerror(code));
    delete lib;
    return std::unexpected(failed);
  }
  return lib;
}

}  // namespace

const Result<const CurlLibrary*>& curl_library() {
  static const Result<const CurlLibrary*> loaded = open_library();
  return loaded;
}

}  // namespace zelt::http
