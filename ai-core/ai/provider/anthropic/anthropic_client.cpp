#include "ai/provider/anthropic/anthropic_client.hpp"

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/provider/anthropic/anthropic_request.hpp"
#include "ai/provider/anthropic/anthropic_response.hpp"
#include "ai/provider/anthropic/anthropic_stream.hpp"
#include "ai/provider/failover/param_rejection.hpp"
#include "ai/provider/failover/provider_failure.hpp"
#include "ai/provider/provider_exchange.hpp"
#include "ai/provider/provider_log.hpp"
#include "ai/provider/stream_worker.hpp"

namespace zelt::provider {

namespace {

http::HttpRequest post_request(const AnthropicRequest& request, std::chrono::milliseconds timeout) {
  return provider_post_request(request.url, request.headers, request.body, timeout);
}

}  // namespace

std::expected<CompletionResult, ApiError> anthropic_chat(const ApiProfile& profile,
                                                         const ProviderSettings& settings,
                                                         std::string_view system_prompt,
                                                         std::span<const ChatMessage> messages,
                                                         ToolUse tools,
                                                         const ProviderTransport& transport) {
  AnthropicRequest request =
      build_anthropic_request(profile, settings, system_prompt, messages, tools, RequestMode::Blocking);
  const http::HttpClient& client = transport.http();

  auto response = client.send(post_request(request, transport.request_timeout));
  if (!response) return std::unexpected(ApiError::network(format_transport_error(response.error())));
  if (response->is_success()) return anthropic_parse_response(response->body);

  const auto status = static_cast<std::uint16_t>(response->status);
  if (is_thinking_param_rejected(status, response->body)) {
    drop_thinking(request.body);
    provider_info(kLogAnthropic, "thinking 参数不兼容，已移除后重试");
    auto again = client.send(post_request(request, transport.request_timeout));
    if (!again) return std::unexpected(ApiError::network(format_transport_error(again.error())));
    return provider_reply(*again, anthropic_parse_response, request.url);
  }
  return std::unexpected(classify_provider_http_error(status, response->body, request.url));
}

namespace {

// The Messages side of a stream: one fall-back to a plain request when streaming is refused.
class AnthropicStreamWorker final : public StreamWorker {
 public:
  AnthropicStreamWorker(StreamWorkerSetup setup, AnthropicRequest request)
      : StreamWorker(std::move(setup), anthropic_parse_response), request_(std::move(request)) {}

 private:
  void send_usage() { send(StreamEvent{StreamEvent::Usage{decoder_.usage()}}); }

  http::HttpRequest next_request() override {
    return post_request(request_, transport().request_timeout);
  }

  bool streaming() const override { return first_attempt_; }

  bool take_line(std::string_view line) override {
    return decoder_.take_line(line, emit()) == AnthropicStreamDecoder::LineResult::Continue;
  }

  std::string_view shown_url() const override { return request_.url; }

  // The streaming attempt's consumer gets the counts so far after the notice, also when it was
  // cancelled before the event stream began (zeros then).
  void send_cancel_notice() override {
    send_cancelled();
    if (first_attempt_) send_usage();
  }

  Next adjust_after_error(std::uint16_t status, const std::string& text) override {
    // A refused thinking block (missing before a tool round, or signed elsewhere) or thinking
    // parameter: once more without thinking, rather than a configuration error.
    if (!thinking_removed_ && request_.body.contains("thinking") &&
        is_thinking_param_rejected(status, text)) {
      drop_thinking(request_.body);
      thinking_removed_ = true;
      provider_info(kLogAnthropic, "thinking 参数不兼容，已移除后重试(流式)");
      return Next::Retry;
    }
    if (first_attempt_ && is_stream_param_rejected(status, text)) {
      request_.body.erase("stream");
      provider_info(kLogAnthropic, "流式不支持，已降级为非流式");
      first_attempt_ = false;
      return Next::Retry;
    }
    return Next::Stop;
  }

  // A stream that did not end with message_stop or an error event: `Usage` at the end of the
  // data; `Error` then `Usage` when it broke off (or was cancelled: send_cancel_notice).
  void finish_stream(StreamAttempt& attempt,
                     const std::optional<http::TransportError>& failure) override {
    switch (end_event_stream(attempt, failure)) {
      case EventStreamEnd::Over:
        return;
      case EventStreamEnd::EndOfData:
        break;
      case EventStreamEnd::BrokenOff:
        send_error(broken_stream_text(*failure, failure->full_text()));
        break;
    }
    send_usage();
  }

  AnthropicRequest request_;
  AnthropicStreamDecoder decoder_;
  bool first_attempt_ = true;
  bool thinking_removed_ = false;
};

}  // namespace

CompletionStream anthropic_chat_stream(const ApiProfile& profile, const ProviderSettings& settings,
                                       std::string_view system_prompt,
                                       std::span<const ChatMessage> messages, ToolUse tools,
                                       CancelFlag cancel, const ProviderTransport& transport) {
  AnthropicRequest request = build_anthropic_request(profile, settings, system_prompt, messages,
                                                     tools, RequestMode::Streaming);
  return start_stream_worker(std::make_unique<AnthropicStreamWorker>(
      stream_worker_setup(profile, settings, std::move(cancel), transport), std::move(request)));
}

}  // namespace zelt::provider
