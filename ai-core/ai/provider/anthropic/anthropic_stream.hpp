// Decoding Anthropic's event stream: "event:" lines are skipped and each `data` line ("data: " or
// "data:") is one JSON event, dispatched on its `type`: content_block_delta gives text, reasoning
// (thinking_delta) and tool-call fragments (input_json_delta, with the id and name of the
// tool-use block its `index` names, from content_block_start); the thinking's signature
// (signature_delta) rides on the first fragment of the first tool call; content_block_stop of a
// tool call that had no argument text gives the input its start carried, else "{}";
// message_start and message_delta update the usage; message_stop ends the stream with `Usage`;
// error ends it with `Error` (its message, else "未知错误"). Lines that do not parse are skipped.
// One decoder per stream, on its worker's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "ai/provider/anthropic/anthropic_response.hpp"
#include "ai/provider/call_model.hpp"

namespace zelt::provider {

class AnthropicStreamDecoder {
 public:
  // Gives one event to the consumer; false when nobody listens any more.
  using Emit = std::function<bool(StreamEvent&&)>;

  enum class LineResult {
    Continue,  // read the next line
    Ended,     // message_stop or error: the last event was sent
    Gone,      // an event could not be delivered: stop reading
  };

  LineResult take_line(std::string_view line, const Emit& emit);

  // The usage so far: the counts of message_start, replaced by those that message_delta repeats.
  TokenUsage usage() const { return counts_.to_token_usage(); }

 private:
  struct ToolBlock {
    std::string id;
    std::string name;
    std::string start_input;     // compact JSON of a non-empty input in content_block_start
    bool has_arguments = false;  // a non-empty fragment (or the closing input) was sent
    bool announced = false;      // a fragment of this call was sent
  };

  // A fragment of `block`'s call; the first fragment of the first call carries the signature.
  StreamEvent tool_fragment(ToolBlock& block, std::string arguments);

  AnthropicUsageCounts counts_;
  // Content block index → the tool-use block.
  std::map<std::uint64_t, ToolBlock> tool_blocks_;
  std::string signature_;  // of the reply's thinking block
  bool signature_sent_ = false;
};

}  // namespace zelt::provider
