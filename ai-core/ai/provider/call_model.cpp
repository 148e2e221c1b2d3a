#include "ai/provider/call_model.hpp"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/reused_threads.hpp"

namespace zelt::provider {

namespace {

std::uint32_t usage_count(const nlohmann::json& usage, const char* key) {
  const auto it = usage.find(key);
  if (it == usage.end()) return 0;
  if (it->is_number_unsigned()) return static_cast<std::uint32_t>(it->get<std::uint64_t>());
  if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    return v < 0 ? 0 : static_cast<std::uint32_t>(static_cast<std::uint64_t>(v));
  }
  return 0;
}

constexpr std::string_view kSignaturePlaceholder = "skip_thought_signature_validator";

}  // namespace

TokenUsage parse_token_usage(const nlohmann::json& usage) {
  TokenUsage out;
  if (!usage.is_object()) return out;
  out.prompt_tokens = usage_count(usage, "prompt_tokens");
  out.completion_tokens = usage_count(usage, "completion_tokens");
  out.total_tokens = usage_count(usage, "total_tokens");
  out.prompt_cache_hit_tokens = usage_count(usage, "prompt_cache_hit_tokens");
  out.prompt_cache_miss_tokens = usage_count(usage, "prompt_cache_miss_tokens");
  // OpenAI and the services that copy it report cache hits as
  // `prompt_tokens_details.cached_tokens` instead, and no miss count.
  if (!usage.contains("prompt_cache_hit_tokens")) {
    const auto details = usage.find("prompt_tokens_details");
    if (details != usage.end() && details->is_object() && details->contains("cached_tokens")) {
      out.prompt_cache_hit_tokens = std::min(usage_count(*details, "cached_tokens"), out.prompt_tokens);
      if (!usage.contains("prompt_cache_miss_tokens"))
        out.prompt_cache_miss_tokens = out.prompt_tokens - out.prompt_cache_hit_tokens;
    }
  }
  return out;
}

CompletionStream::~CompletionStream() { let_go(); }

CompletionStream& CompletionStream::operator=(CompletionStream&& other) noexcept {
  if (this != &other) {
    let_go();
    channel_ = std::move(other.channel_);
    observer_ = std::move(other.observer_);
  }
  return *this;
}

std::expected<StreamEvent, base::ReceiveError> CompletionStream::observed(
    std::expected<StreamEvent, base::ReceiveError> event) {
  if (!observer_) return event;
  if (event) {
    observer_->see(*event);
  } else if (event.error() == base::ReceiveError::Closed) {
    observer_->closed();
    observer_.reset();
  }
  return event;
}

void CompletionStream::let_go() noexcept {
  if (!channel_) return;
  if (observer_ && observer_->wants_rest()) {
    try {
      base::run_detached([channel = channel_, observer = observer_] {
        while (auto event = channel->receive()) observer->see(*event);
        observer->closed();
      });
      return;
    } catch (const std::system_error&) {
      // No thread to read the rest: the observer learns nothing more.
    }
  }
  channel_->close();
}

void emit_result_as_events(const CompletionResult& result, StreamChannel& out,
                           const std::atomic<bool>& cancel) {
  if (cancel.load()) {
    out.send(StreamEvent{StreamEvent::Error{std::string(kCancelledText)}});
    return;
  }
  if (result.reasoning_content && !result.reasoning_content->empty())
    out.send(StreamEvent{StreamEvent::ReasoningDelta{*result.reasoning_content}});
  if (result.content && !result.content->empty())
    out.send(StreamEvent{StreamEvent::TextDelta{*result.content}});
  for (const ToolCall& call : result.tool_calls)
    out.send(StreamEvent{StreamEvent::ToolCallDelta{call.id, call.function.name,
                                                    call.function.arguments,
                                                    call.function.thought_signature}});
  out.send(StreamEvent{StreamEvent::Usage{result.usage}});
}

bool StreamCollector::add(const StreamEvent& event) {
  if (ended_) return false;
  std::visit(
      [this](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, StreamEvent::TextDelta>) {
          text_ += e.text;
        } else if constexpr (std::is_same_v<E, StreamEvent::ReasoningDelta>) {
          reasoning_ += e.text;
        } else if constexpr (std::is_same_v<E, StreamEvent::ToolCallDelta>) {
          auto it = std::ranges::find(tool_calls_, e.id, &ToolCall::id);
          if (it == tool_calls_.end()) {
            ToolCall call;
            call.id = e.id;
            call.function.name = e.name;
            tool_calls_.push_back(std::move(call));
            it = std::prev(tool_calls_.end());
          }
          it->function.arguments += e.arguments;
          if (e.thought_signature && !e.thought_signature->empty() &&
              *e.thought_signature != kSignaturePlaceholder)
            it->function.thought_signature = e.thought_signature;
        } else if constexpr (std::is_same_v<E, StreamEvent::FinishReason>) {
          finish_reason_ = e.reason;
        } else if constexpr (std::is_same_v<E, StreamEvent::Usage>) {
          usage_ = e.usage;
          ended_ = true;
        } else if constexpr (std::is_same_v<E, StreamEvent::Error>) {
          error_ = e.text;
          ended_ = true;
        } else if constexpr (std::is_same_v<E, StreamEvent::Notice>) {
          notices_.push_back(e.text);
        }
      },
      event.value);
  return !ended_;
}

StreamCollector collect_stream(CompletionStream& stream, std::chrono::milliseconds timeout) {
  StreamCollector collector;
  while (true) {
    auto event = stream.receive_for(timeout);
    if (!event) break;
    if (!collector.add(*event)) break;
  }
  return collector;
}

}  // namespace zelt::provider
