#include "ai/provider/context_length_error.hpp"

#include <gtest/gtest.h>

namespace zelt::provider {
namespace {

TEST(ContextLengthError, RecognisesTheProvidersWordings) {
  const struct {
    const char* text;
    bool overflow;
  } cases[] = {
      {"This model's maximum context length is 8192 tokens", true},
      {"Error: CONTEXT_LENGTH_EXCEEDED", true},
      {"prompt is too long: 210000 tokens > 200000 maximum", true},
      {"请求的上下文太长", true},
      {"exceeds the limit of the model", true},
      {"tokens>5", false},
      {"invalid api key", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_context_length_error(c.text), c.overflow);
  }
}

TEST(ContextLengthError, AnOverflowIsAWindowErrorThatDoesNotNameTheOutputLimit) {
  using Kind = ApiError::Kind;
  const struct {
    const char* label;
    ApiError error;
    bool overflow;
  } cases[] = {
      {"context-length kind", ApiError::context_overflow("too big"), true},
      {"context-length kind naming the output limit", ApiError::context_overflow("max_output_tokens reached"), false},
      {"output limit beside a window phrase", ApiError::other("context window; maxOutputTokens exceeded"), false},
      {"output truncated (Chinese)", ApiError::other("上下文 输出被截断"), false},
      {"maximum context length in another kind", ApiError::make(Kind::Other, "maximum context length is 8192"), true},
      {"capitals", ApiError::network("CONTEXT_LENGTH_EXCEEDED"), true},
      {"empty candidates", ApiError::parse("空候选"), true},
      {"promptTokens", ApiError::other("promptTokens: 999999"), true},
      // The display text of a token-limit error reads "Token 超限", which names no window.
      {"a rate limit", ApiError::rate_limited("slow down", 3), false},
      {"an authentication failure", ApiError::auth("bad key"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(is_context_overflow_error(c.error), c.overflow) << fmt_api_error(c.error);
  }
}

}  // namespace
}  // namespace zelt::provider
