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

}  // namespace
}  // namespace zelt::provider
