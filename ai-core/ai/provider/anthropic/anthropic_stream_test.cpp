#include "ai/provider/anthropic/anthropic_stream.hpp"

#include <gtest/gtest.h>

#include <vector>

#include <fmt/format.h>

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
                          {E::TextDelta{"no blank"}},
                          // The thinking's signature rides on the first fragment of the first call.
                          {E::ToolCallDelta{"toolu_1", "read_file", "{\"path\":", "abc"}},
                          {E::ToolCallDelta{"toolu_1", "read_file", "\"a\"}", std::nullopt}},
                          {E::Usage{TokenUsage{28, 15, 43, 3, 25}}},
                      }));
  EXPECT_EQ(d.results.back(), Result::Ended);
}

TEST(AnthropicStreamTest, ToolInputsWithoutFragments) {
  const auto start = [](int index, const char* id, const char* input) {
    return fmt::format(
        R"(data: {{"type":"content_block_start","index":{},"content_block":{{"type":"tool_use","id":"{}","name":"f","input":{}}}}})",
        index, id, input);
  };
  const auto stop = [](int index) { return fmt::format(R"(data: {{"type":"content_block_stop","index":{}}})", index); };
  const auto fragment = [](int index, const char* json) {
    return fmt::format(
        R"(data: {{"type":"content_block_delta","index":{},"delta":{{"type":"input_json_delta","partial_json":"{}"}}}})",
        index, json);
  };
  const auto d = decode({
      // No parameters: the service sends one empty fragment; the call's arguments are {}.
      start(0, "toolu_a", "{}"), fragment(0, ""), stop(0),
      // The whole input at the block start and no fragment (some compatible services).
      start(1, "toolu_b", R"({"path":"a.txt"})"), stop(1),
      // Fragments win over the start's input.
      start(2, "toolu_c", "{}"), fragment(2, R"({\"n\":1})"), stop(2),
  });
  StreamCollector collected;
  for (const auto& e : d.events) collected.add(e);
  ASSERT_EQ(collected.tool_calls().size(), 3u);
  EXPECT_EQ(collected.tool_calls()[0].function.arguments, "{}");
  EXPECT_EQ(collected.tool_calls()[1].function.arguments, R"({"path":"a.txt"})");
  EXPECT_EQ(collected.tool_calls()[2].function.arguments, R"({"n":1})");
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
