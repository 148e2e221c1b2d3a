// Decoding a chat-completions event stream: each `data` line ("data: " or "data:") is one JSON
// chunk whose delta becomes reasoning (`reasoning_content`, else `reasoning`), text and tool-call
// events, whose finish reason and usage follow. A chunk that holds an `error` object ends the
// stream with an `Error` event carrying its message. Other lines, and data that does not parse,
// are skipped; "[DONE]" ends the stream. One decoder per stream, on the stream worker's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "ai/provider/call_model.hpp"

namespace zelt::provider {

// The provider's tool-call index → the call's id and function name, for fragments that carry only
// an index and arguments.
using StreamToolCallTable = std::map<std::uint64_t, std::pair<std::string, std::string>>;

// The (id, name) to send for one streamed tool-call fragment. A fragment with an id is sent as it
// is (and, with an index and a name, remembered for that index); one without an id takes the
// remembered pair of its index, or gets the id "call_idx{index}" when it names its function; a
// nameless fragment without id and without a known index gives an empty name (it is dropped).
std::pair<std::string, std::string> resolve_stream_tool_call(bool has_index, std::uint64_t index,
                                                             std::string_view id,
                                                             std::string_view name,
                                                             StreamToolCallTable& table);

class OpenAiStreamDecoder {
 public:
  // Whether reasoning that arrives after reply text is still forwarded: not when the request
  // asked for no reasoning effort.
  enum class LateReasoning { Forward, Drop };

  // Gives one event to the consumer; false when nobody listens any more.
  using Emit = std::function<bool(StreamEvent&&)>;

  explicit OpenAiStreamDecoder(LateReasoning late_reasoning) : late_reasoning_(late_reasoning) {}

  enum class LineResult {
    Continue,  // read the next line
    Done,      // "data: [DONE]": the stream is over
    Failed,    // an error chunk: its `Error` event was sent, the stream is over
    Gone,      // an event could not be delivered: stop reading
  };

  LineResult take_line(std::string_view line, const Emit& emit);

  // Whether any reasoning, text or tool-call delta arrived, and whether a usage report did.
  bool received_delta() const { return received_delta_; }
  bool usage_seen() const { return usage_seen_; }
  // Whether the stream ended with an error chunk.
  bool failed() const { return failed_; }

 private:
  LateReasoning late_reasoning_;
  bool has_reply_text_ = false;
  bool received_delta_ = false;
  bool usage_seen_ = false;
  bool failed_ = false;
  StreamToolCallTable tool_calls_;
};

}  // namespace zelt::provider
