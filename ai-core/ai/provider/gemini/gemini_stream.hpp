// Decoding Gemini's streamed answer ("streamGenerateContent" with alt=sse): each `data` line
// ("data: " or "data:") is one JSON chunk. Its usage replaces the running usage; every candidate's finish reason becomes a
// `FinishReason` event and, for an abnormal end, a warning `Notice`; its parts become reasoning
// (thought parts), text and whole tool-call events (ids call_0, call_1, … over the stream). The
// stream is not failed by an abnormal end. One decoder per stream, on its worker's thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ai/provider/call_model.hpp"

namespace zelt::provider {

// What a finish reason of a streamed candidate is reported as: nothing for "STOP",
// "FINISH_REASON_UNSPECIFIED" and ""; "content_filter" for SAFETY and RECITATION, "length" for
// MAX_TOKENS, any other value unchanged, each with its notice for the user.
struct GeminiStreamFinish {
  std::optional<std::string> finish_reason;
  std::optional<std::string> notice;
  bool operator==(const GeminiStreamFinish&) const = default;
};
GeminiStreamFinish gemini_stream_finish(std::string_view reason);

class GeminiStreamDecoder {
 public:
  // Gives one event to the consumer; false when nobody listens any more.
  using Emit = std::function<bool(StreamEvent&&)>;

  // Takes one line of the stream. Lines that are not "data: " lines (with the space) are
  // skipped; a chunk that does not parse is logged (WARN "流式 SSE 解析失败: …" under
  // "ai.gemini") and skipped. False when an event could not be delivered.
  bool take_line(std::string_view line, const Emit& emit);

  // The usage of the last chunk that carried one; zeros before.
  const TokenUsage& usage() const { return usage_; }

 private:
  std::size_t next_call_ = 0;
  TokenUsage usage_;
};

}  // namespace zelt::provider
