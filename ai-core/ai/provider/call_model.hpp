// What every wire client takes and returns, so that the OpenAI-compatible, Anthropic and Gemini
// clients are interchangeable: the wire API of a profile, token counts, the result of a blocking
// call, the events of a streamed one and the stream that carries them.
//
// Stream contract kept by every worker: events follow the order in which the provider delivered
// the data; every `ToolCallDelta` carries its call's id and function name; the stream ends for
// the consumer at the first `Usage` or `Error` event, or when the channel closes (anything after
// the first of those is ignored); after `Error` no text, reasoning or tool-call event follows.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/provider/chat_message.hpp"
#include "base/cancel_flag.hpp"
#include "base/channel.hpp"
#include "base/record/record.hpp"

namespace zelt::provider {

// The wire API of an API profile, derived from it by `detect_provider_kind`; never stored.
enum class ProviderKind { OpenAiCompatible, Anthropic, Gemini };

// Token counts of one call.
struct TokenUsage {
  std::uint32_t prompt_tokens = 0;
  std::uint32_t completion_tokens = 0;
  std::uint32_t total_tokens = 0;
  std::uint32_t prompt_cache_hit_tokens = 0;
  std::uint32_t prompt_cache_miss_tokens = 0;
  bool operator==(const TokenUsage&) const = default;
};

constexpr auto record_fields(record::of<TokenUsage>) {
  return record::describe<TokenUsage>(
      "TokenUsage", record::field("prompt_tokens", &TokenUsage::prompt_tokens),
      record::field("completion_tokens", &TokenUsage::completion_tokens),
      record::field("total_tokens", &TokenUsage::total_tokens),
      record::field("prompt_cache_hit_tokens", &TokenUsage::prompt_cache_hit_tokens, record::default_value),
      record::field("prompt_cache_miss_tokens", &TokenUsage::prompt_cache_miss_tokens, record::default_value));
}

// Reads the usage object of a provider reply: each count that is missing or not a non-negative
// integer reads as 0, a larger integer keeps its low 32 bits. Anything but an object gives zeros.
// Without `prompt_cache_hit_tokens`, the hits are `prompt_tokens_details.cached_tokens` (at most
// the prompt count) and, without `prompt_cache_miss_tokens`, the misses the rest of the prompt.
TokenUsage parse_token_usage(const nlohmann::json& usage);

// The result of a blocking call, owned by the caller.
struct CompletionResult {
  std::vector<ToolCall> tool_calls;
  std::string finish_reason;
  std::optional<std::string> content;
  std::optional<std::string> reasoning_content;
  TokenUsage usage;
  bool operator==(const CompletionResult&) const = default;
};

// One item on a stream channel.
struct StreamEvent {
  struct TextDelta {
    std::string text;
    bool operator==(const TextDelta&) const = default;
  };
  struct ReasoningDelta {
    std::string text;
    bool operator==(const ReasoningDelta&) const = default;
  };
  // One fragment of a tool call: its id and function name, and the next piece of its arguments.
  struct ToolCallDelta {
    std::string id;
    std::string name;
    std::string arguments;
    std::optional<std::string> thought_signature;
    bool operator==(const ToolCallDelta&) const = default;
  };
  struct FinishReason {
    std::string reason;
    bool operator==(const FinishReason&) const = default;
  };
  struct Usage {
    TokenUsage usage;
    bool operator==(const Usage&) const = default;
  };
  // The request failed; the text is ready to show to the user.
  struct Error {
    std::string text;
    bool operator==(const Error&) const = default;
  };
  // A user-visible notice about how the reply ended.
  struct Notice {
    std::string text;
    bool operator==(const Notice&) const = default;
  };

  std::variant<TextDelta, ReasoningDelta, ToolCallDelta, FinishReason, Usage, Error, Notice> value;
  bool operator==(const StreamEvent&) const = default;

  // True for `Usage` and `Error`, which end the stream for the consumer.
  bool is_terminal() const {
    return std::holds_alternative<Usage>(value) || std::holds_alternative<Error>(value);
  }
};

// The text of the `Error` event that a cancelled stream ends with.
inline constexpr std::string_view kCancelledText = "已取消";

// The flag a caller sets to stop a stream; shared between the caller and the worker.
using base::CancelFlag;
using base::make_cancel_flag;

using StreamChannel = base::Channel<StreamEvent>;

// Watches a stream's events as its consumer takes them (the failover's breaker and answer cache),
// on the consumer's thread: no thread of its own stands between the worker and the consumer.
class StreamObserver {
 public:
  virtual ~StreamObserver() = default;
  virtual void see(const StreamEvent& event) = 0;
  // Once, after the last event, when the worker has closed the channel.
  virtual void closed() = 0;
  // Whether the events the consumer leaves unread still matter (then they are read to the end on
  // a reused thread when the stream is dropped, and the worker is not stopped); called on the
  // consumer's thread.
  virtual bool wants_rest() const = 0;
};

// The receiving end of a streamed call. The worker closes the channel when it ends. Destroying
// the stream closes it from this side, which the worker notices at its next send or wait and
// then stops reading from the provider, so a stream nobody reads does not keep a connection busy;
// unless its observer wants the rest. One consumer thread.
class CompletionStream {
 public:
  explicit CompletionStream(std::shared_ptr<StreamChannel> channel) : channel_(std::move(channel)) {}
  ~CompletionStream();
  CompletionStream(CompletionStream&&) noexcept = default;
  CompletionStream& operator=(CompletionStream&&) noexcept;
  CompletionStream(const CompletionStream&) = delete;
  CompletionStream& operator=(const CompletionStream&) = delete;

  // The next event; `Closed` once the worker has ended and everything was read.
  std::expected<StreamEvent, base::ReceiveError> receive() { return observed(channel_->receive()); }
  std::expected<StreamEvent, base::ReceiveError> receive_for(std::chrono::milliseconds timeout) {
    return observed(channel_->receive_for(timeout));
  }
  // Lets `observer` see every event from now on (one observer at most: it replaces any other).
  void watch(std::shared_ptr<StreamObserver> observer) { observer_ = std::move(observer); }

 private:
  std::expected<StreamEvent, base::ReceiveError> observed(std::expected<StreamEvent, base::ReceiveError> event);
  void let_go() noexcept;

  std::shared_ptr<StreamChannel> channel_;
  std::shared_ptr<StreamObserver> observer_;  // null once it has seen the channel close
};

// Sends a whole reply as events, for a stream that fell back to a plain reply: the reasoning text
// and the reply text (each when not empty), one `ToolCallDelta` per call (whole arguments and its
// signature), then `Usage`. No finish reason. When `cancel` is already set, only `Error`
// "已取消". Sends that fail (nobody listens) are ignored.
void emit_result_as_events(const CompletionResult& result, StreamChannel& out,
                           const std::atomic<bool>& cancel);

// Folds stream events into a reply by the consumer's rules: text and reasoning appended in
// arrival order; tool-call fragments merged by id (a new id opens a call with its name, argument
// pieces are appended, calls keep the order of their first fragment; a non-empty signature
// replaces the kept one, except the placeholder "skip_thought_signature_validator"); everything
// after the first `Usage` or `Error` ignored.
class StreamCollector {
 public:
  // Takes one event; false once the stream has ended for the consumer.
  bool add(const StreamEvent& event);

  bool ended() const { return ended_; }
  const std::string& text() const { return text_; }
  const std::string& reasoning() const { return reasoning_; }
  const std::vector<ToolCall>& tool_calls() const { return tool_calls_; }
  const std::optional<std::string>& finish_reason() const { return finish_reason_; }
  const std::optional<TokenUsage>& usage() const { return usage_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::vector<std::string>& notices() const { return notices_; }

 private:
  bool ended_ = false;
  std::string text_;
  std::string reasoning_;
  std::vector<ToolCall> tool_calls_;
  std::optional<std::string> finish_reason_;
  std::optional<TokenUsage> usage_;
  std::optional<std::string> error_;
  std::vector<std::string> notices_;
};

// Reads `stream` until it ends for the consumer or closes, or until `timeout` passes without an
// event (then the collector has not ended).
StreamCollector collect_stream(CompletionStream& stream,
                               std::chrono::milliseconds timeout = std::chrono::minutes(10));

}  // namespace zelt::provider
