#include "ai/provider/api_error_text.hpp"

#include <gtest/gtest.h>

namespace zelt::provider {
namespace {

// Every kind reads back from its own display text.
TEST(ApiErrorText, EachDisplayTextReadsBackAsItsError) {
  const ApiError cases[] = {
      ApiError::config("无可用 API"),
      ApiError::network("连接被拒绝"),
      ApiError::rate_limited("slow down", 17),
      ApiError::insufficient_balance("账户 0 元"),
      ApiError::auth("bad key"),
      ApiError::token_limit("too long", 9000, 8192),
      ApiError::context_overflow("window"),
      ApiError::parse("bad json"),
      ApiError::tool("read_file", "missing"),
      ApiError::permission("no"),
      ApiError::crypto("tag"),
      ApiError::io("disk full"),
      ApiError::cancelled(),
      ApiError::other("something else"),
  };
  for (const auto& error : cases) {
    const auto text = fmt_api_error(error);
    SCOPED_TRACE(text);
    EXPECT_EQ(api_error_from_display_text(text), error);
  }
}

TEST(ApiErrorText, AnUnknownTextIsOtherWithTheWholeText) {
  EXPECT_EQ(api_error_from_display_text("网络 错误"), ApiError::other("网络 错误"));
  EXPECT_EQ(api_error_from_display_text(""), ApiError::other(""));
}

}  // namespace
}  // namespace zelt::provider
