#include "base/http/curl_library.hpp"

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "base/http/http_client.hpp"
#include "base/http/url_parts.hpp"
#include "base/http/url_text.hpp"

namespace zelt::http {
namespace {

// The library is opened once per process, so a machine without it is stood for in a fresh child
// process whose library file names nothing usable: every operation that needs the library answers
// the one error naming the package, and the text-only address work goes on.
TEST(CurlLibrary, WithoutTheLibraryEveryOperationNamesThePackage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* file;
    const char* reason;
  } cases[] = {
      {"/nonexistent/libcurl.so.4", "/nonexistent/libcurl.so.4: cannot open shared object file"},
      {"libz.so.1", "libz.so.1 has no curl_global_init"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto run_without_library = [&] {
      ::setenv("ZELT_CURL_LIBRARY", c.file, 1);
      const auto& library = curl_library();
      HttpClientOptions options;
      options.proxy.mode = ProxyMode::None;
      HttpRequest request;
      request.url = "http://127.0.0.1:9/";
      const auto sent = HttpClient(options).send(request);
      const auto parsed = parse_absolute_url("https://example.com/");
      const bool same = !library && !sent && sent.error().kind == TransportErrorKind::Other &&
                        sent.error().message == library.error().message && !parsed &&
                        parsed.error() == library.error() && !resolve_url("https://example.com/a", "b");
      const bool text_work = strip_url_credentials("https://u:p@example.com/") == "https://example.com/" &&
                             url_origin_key("https://Example.com/x") == "https://example.com:443";
      std::fprintf(stderr, "%s|%s\n", same && text_work ? "same" : "different",
                   library ? "" : library.error().message.c_str());
      std::exit(0);
    };
    EXPECT_EXIT(run_without_library(), ::testing::ExitedWithCode(0),
                std::string("same\\|HTTP support is not available: install the Debian package libcurl4 "
                            "\\(apt-get install libcurl4\\); ") +
                    c.reason);
  }
}

}  // namespace
}  // namespace zelt::http
