// The HTTP library (libcurl), opened on first use instead of linked: it and the thirty-odd
// libraries under it (GnuTLS, Kerberos, LDAP, SSH, IDN, ...) would be loaded at every start of
// the program, while only the commands that reach the network or take an address apart need it.
// <curl/curl.h> gives the types and constants; every call goes through the table. Include this
// header from .cpp files only.
#pragma once

#include <curl/curl.h>

#include "base/error.hpp"

namespace zelt::http {

// The functions of the library this program calls, by their curl names without "curl_".
struct CurlLibrary {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_free) free = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_reset) easy_reset = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_setopt) multi_setopt = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_url_strerror) url_strerror = nullptr;
};

// The library, opened by its soname (libcurl.so.4) on the first call and initialised
// (curl_global_init) once per process; never closed. Any thread may call it. When the library
// cannot be opened, lacks a function or fails to initialise, every call answers the same error,
// which names the Debian package to install. ZELT_CURL_LIBRARY, when set, names the file to open
// instead (tests use it to stand for a machine without the library).
const Result<const CurlLibrary*>& curl_library();

}  // namespace zelt::http
