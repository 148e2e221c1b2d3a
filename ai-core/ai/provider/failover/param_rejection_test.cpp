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
      // Gemini's snake-case wording of its thinking settings.
      {400, R"({"error":{"code":400,"message":"thinking_level is not supported by this model."}})", true},
      {400, R"({"error":{"message":"Invalid value for thinking_budget"}})", true},
      // The Messages interface refusing an assistant turn for its thinking block.
      {400,
       R"({"type":"error","error":{"type":"invalid_request_error","message":"messages.1.content.0.type: )"
       R"(Expected `thinking` or `redacted_thinking`, but found `tool_use`. When `thinking` is enabled, )"
       R"(a final `assistant` message must start with a thinking block (preceeding the lastmost set of )"
       R"(`tool_use` and `tool_result` blocks)."}})",
       true},
      {400,
       R"({"type":"error","error":{"type":"invalid_request_error",)"
       R"("message":"messages.1.content.0: Invalid `signature` in `thinking` block"}})",
       true},
      {500, "a final `assistant` message must start with a thinking block", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(is_thinking_param_rejected(c.status, c.body), c.rejected);
  }
}

TEST(ParamRejection, StreamOptionsRefused) {
  const struct {
    std::uint16_t status;
    const char* body;
    bool rejected;
  } cases[] = {
      {400, R"({"error":{"message":"Unrecognized request argument supplied: stream_options"}})", true},
      {400, R"({"detail":[{"loc":["body","stream_options"],"msg":"Extra inputs are not permitted"}]})", true},
      {422, R"({"error":"Unknown parameter: 'stream_options'."})", true},
      {400, R"({"error":"Unknown parameter: 'stream'."})", false},  // streaming itself
      {500, "stream_options unsupported", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(is_stream_options_rejected(c.status, c.body), c.rejected);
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
