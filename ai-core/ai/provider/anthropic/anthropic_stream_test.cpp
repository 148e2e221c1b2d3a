#include "ai/provider/anthropic/anthropic_stream.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zelt::provider {
namespace {

using E = StreamEvent;
using Result = AnthropicStreamDecoder::LineResult;

struct Decoded {
  std::vector<StreamEvent> events;
  std::vector<Result> results;
  TokenUsage usage;
};

Decoded decode(const std::vector<std::string>& lines) {
  AnthropicStreamDecoder decoder;
  Decoded out;
  for (const auto& line : lines)
    out.results.push_back(decoder.take_line(line, [&](StreamEvent&& e) {
      out.events.push_back(std::move(e));
      return true;
    }));
  out.usage = decoder.usage();
  return out;
}

TEST(AnthropicStreamTest, DeltasCarryTheirBlocksIdAndName) {
  const auto d = decode({
      "event: message_start",
      R"(data: {"type":"message_start","message":{"id":"msg_1","usage":{"input_tokens":25,"cache_read_input_tokens":3,"output_tokens":1}}})",
      R"(data: {"type":"content_block_start","index":0,"content_block":{"type":"thinking","thinking":""}})",
      R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"Hmm."}})",
      R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"signature_delta","signature":"abc"}})",
      R"(data: {"type":"ping"})",
      R"(data: {"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"Hi"}})",
      R"(data:{"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"no blank"}})",
      R"(event: content_block_delta)",
      R"(data: {"type":"content_block_start","index":2,"content_block":{"type":"tool_use","id":"toolu_1","name":"read_file","input":{}}})",
      R"(data: {"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"{\"path\":"}})",
      R"(data: {"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"\"a\"}"}})",
      R"(data: {"type":"content_block_delta","index":5,"delta":{"type":"input_json_delta","partial_json":"orphan"}})",
      R"(data: {"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":5}})",
      R"(data: {"type":"content_block_stop","index":2})",
      R"(data: {not json)",
      R"(data: {"type":"message_delta","delta":{"stop_reason":"tool_use"},"usage":{"output_tokens":15}})",
      R"(data: {"type":"message_stop"})",
  });
  EXPECT_EQ(d.events, (std::vector<StreamEvent>{
                          {E::ReasoningDelta{"Hmm."}},
                          {E::TextDelta{"Hi"}},
                          {E::ToolCallDelta{"toolu_1", "read_file", "{\"path\":", std::nullopt}},
                          {E::ToolCallDelta{"toolu_1", "read_file", "\"a\"}", std::nullopt}},
                          {E::Usage{TokenUsage{28, 15, 43, 3, 25}}},
                      }));
  EXPECT_EQ(d.results.back(), Result::Ended);
}

TEST(AnthropicStreamTest, ErrorEventsEndTheStreamWithTheirMessage) {
  const auto with_message = decode(
      {R"(data: {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"});
  EXPECT_EQ(with_message.events, (std::vector<StreamEvent>{{E::Error{"Overloaded"}}}));
  EXPECT_EQ(with_message.results, std::vector<Result>{Result::Ended});

  const auto without = decode({R"(data: {"type":"error","error":{"type":"api_error"}})"});
  EXPECT_EQ(without.events, (std::vector<StreamEvent>{{E::Error{"未知错误"}}}));
}

TEST(AnthropicStreamTest, MessageDeltaAloneGivesOutputCounts) {
  const auto d = decode({R"(data: {"type":"message_delta","usage":{"output_tokens":7}})"});
  EXPECT_TRUE(d.events.empty());
  EXPECT_EQ(d.usage, (TokenUsage{0, 7, 7, 0, 0}));
}

}  // namespace
}  // namespace zelt::provider
