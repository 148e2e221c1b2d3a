#include "ai/provider/failover/param_rejection.hpp"

#include <gtest/gtest.h>

namespace zelt::provider {
namespace {

TEST(ParamRejection, ThinkingParametersRefused) {
  const struct {
    std::uint16_t status;
    const char* body;
    bool rejected;
  } cases[] = {
      {400, R"({"error":"Unknown parameter: reasoning_effort"})", true},
      {400, R"({"error":{"message":"parameter not supported","param":"thinking"}})", true},
      {400, R"({"error":"thinking is unknown"})", false},  // the word without its quotes
      {400, R"({"error":"ThinkingConfig INVALID"})", true},
      {400, R"({"error":"reasoning_effort is required"})", false},
      {422, R"({"error":"Unknown parameter: reasoning_effort"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(is_thinking_param_rejected(c.status, c.body), c.rejected);
  }
}

TEST(ParamRejection, StreamingRefused) {
  const struct {
    std::uint16_t status;
    const char* body;
    bool rejected;
  } cases[] = {
      {404, "streaming is not supported", true},
      {404, "the upstream service is unsupported", false},  // "upstream" does not begin with stream
      {400, "Unknown field: stream", true},
      {405, "SSE not allowed here", true},
      {422, "stream_options invalid", true},
      {500, "stream is unsupported", false},
      {400, "stream failed", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(is_stream_param_rejected(c.status, c.body), c.rejected);
  }
}

}  // namespace
}  // namespace zelt::provider
