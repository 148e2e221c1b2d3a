#include "base/http/http_message.hpp"

#include <gtest/gtest.h>

namespace zelt::http {
namespace {

TEST(StatusText, CodeAndStandardPhraseOrTheUnknownMark) {
  const struct {
    int status;
    const char* text;
  } cases[] = {{200, "200 OK"},
               {401, "401 Unauthorized"},
               {403, "403 Forbidden"},
               {429, "429 Too Many Requests"},
               {503, "503 Service Unavailable"},
               {299, "299 <unknown status code>"},
               {599, "599 <unknown status code>"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(status_text(c.status), c.text);
  }
}

}  // namespace
}  // namespace zelt::http
