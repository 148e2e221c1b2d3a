#include "ai/provider/openai/openai_client.hpp"

#include <memory>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/provider/failover/param_rejection.hpp"
#include "ai/provider/failover/provider_failure.hpp"
#include "ai/provider/failover/reasoning_diagnostics.hpp"
#include "ai/provider/openai/openai_response.hpp"
#include "ai/provider/openai/openai_stream.hpp"
#include "ai/provider/provider_exchange.hpp"
#include "ai/provider/provider_log.hpp"
#include "ai/provider/stream_worker.hpp"
#include "ai/provider/text_case.hpp"

namespace zelt::provider {

namespace {

void drop_thinking_params(nlohmann::json& body) {
  body.erase("reasoning_effort");
  body.erase("thinking");
}

http::HttpRequest post_request(const OpenAiRequest& request, std::chrono::milliseconds timeout) {
  return provider_post_request(request.url, request.headers, request.body, timeout);
}

}  // namespace

std::expected<CompletionResult, ApiError> openai_chat(
    const ApiProfile& profile, const ProviderSettings& settings,
    std::string_view system_prompt, std::span<const ChatMessage> messages, ToolUse tools,
    const nlohmann::json* tools_override, const ProviderTransport& transport) {
  OpenAiRequest request = build_openai_request(profile, settings, system_prompt, messages, tools,
                                               tools_override, RequestMode::Blocking);
  const http::HttpClient& client = transport.http();

  auto response = client.send(post_request(request, transport.request_timeout));
  if (!response) return std::unexpected(ApiError::network(format_transport_error(response.error())));
  if (response->is_success()) return openai_parse_response(response->body);

  const auto status = static_cast<std::uint16_t>(response->status);
  if (is_thinking_param_rejected(status, response->body)) {
    drop_thinking_params(request.body);
    provider_info(kLogOpenAi, "思考参数不兼容，已移除后重试");
    auto again = client.send(post_request(request, transport.request_timeout));
    if (!again) return std::unexpected(ApiError::network(format_transport_error(again.error())));
    return provider_reply(*again, openai_parse_response, request.url);
  }
  log_reasoning_diagnostics(request.body, response->body);
  return std::unexpected(classify_provider_http_error(status, response->body, request.url));
}

namespace {

// The chat-completions side of a stream: each adjustment is made at most once per stream.
class OpenAiStreamWorker final : public StreamWorker {
 public:
  OpenAiStreamWorker(StreamWorkerSetup setup, OpenAiRequest request,
                     OpenAiStreamDecoder::LateReasoning late_reasoning)
      : StreamWorker(std::move(setup), openai_parse_response),
        request_(std::move(request)),
        decoder_(late_reasoning),
        streaming_(request_.body.contains("stream")) {}

 private:
  http::HttpRequest next_request() override {
    return post_request(request_, transport().stream_timeout);
  }

  bool streaming() const override { return streaming_; }

  bool take_line(std::string_view line) override {
    return decoder_.take_line(line, emit()) == OpenAiStreamDecoder::LineResult::Continue;
  }

  std::string_view shown_url() const override { return request_.url; }

  Next adjust_after_transport_failure(const http::TransportError& error) override {
    if (!streaming_ || error.kind == http::TransportErrorKind::InvalidRequest) return Next::Stop;
    if (!connection_retry_used_) {
      connection_retry_used_ = true;
      provider_warn(kLogOpenAi,
                    fmt::format("流式连接异常，{}，稍后重试…", format_transport_error(error)));
      transport().pause(transport().connection_retry_delay);
      return Next::Retry;
    }
    drop_streaming();
    provider_info(kLogOpenAi, "流式连接失败，已降级为非流式");
    return Next::Retry;
  }

  Next adjust_after_error(std::uint16_t status, const std::string& text) override {
    if (status == 400 && !reasoning_retry_used_ &&
        ascii_lower(text).find("reasoning_content") != std::string::npos) {
      reasoning_retry_used_ = true;
      provider_info(kLogOpenAi, "reasoning_content 400（瞬时），原样重试一次(流式)");
      return Next::Retry;
    }
    if (!thinking_removed_ && is_thinking_param_rejected(status, text)) {
      drop_thinking_params(request_.body);
      thinking_removed_ = true;
      provider_info(kLogOpenAi, "思考参数不兼容，已移除后重试(流式)");
      return Next::Retry;
    }
    // A refusal of the usage request costs only the usage request; streaming goes only when
    // the service refuses again.
    if (streaming_ && request_.body.contains("stream_options") &&
        is_stream_options_rejected(status, text)) {
      request_.body.erase("stream_options");
      provider_info(kLogOpenAi, "stream_options 不兼容，已移除后重试(流式)");
      return Next::Retry;
    }
    if (streaming_ && is_stream_param_rejected(status, text)) {
      drop_streaming();
      provider_info(kLogOpenAi, "流式不支持，已降级为非流式");
      return Next::Retry;
    }
    log_reasoning_diagnostics(request_.body, text);
    return Next::Stop;
  }

  // A stream that had deltas but no usage report still ends with a (zero) usage.
  void finish_stream(StreamAttempt& attempt,
                     const std::optional<http::TransportError>& failure) override {
    switch (end_event_stream(attempt, failure)) {
      case EventStreamEnd::BrokenOff: {
        const std::string reason = failure->full_text();
        if (!is_timeout_or_early_end(*failure))
          send_error(fmt::format("流式响应中断: {}", reason));
        else if (decoder_.received_delta())
          send_error(fmt::format("流式响应中断（已收到部分内容）: {}", reason));
        else
          send_error(response_timeout_text(reason));
        break;
      }
      case EventStreamEnd::Over:
      case EventStreamEnd::EndOfData:
        break;
    }
    if (!gone() && !decoder_.failed() && decoder_.received_delta() && !decoder_.usage_seen())
      send(StreamEvent{StreamEvent::Usage{TokenUsage{}}});
  }

  void drop_streaming() {
    request_.body.erase("stream");
    request_.body.erase("stream_options");
    streaming_ = false;
  }

  OpenAiRequest request_;
  OpenAiStreamDecoder decoder_;
  bool streaming_;
  bool reasoning_retry_used_ = false;
  bool thinking_removed_ = false;
  bool connection_retry_used_ = false;
};

}  // namespace

CompletionStream openai_chat_stream(
    const ApiProfile& profile, const ProviderSettings& settings,
    std::string_view system_prompt, std::span<const ChatMessage> messages, ToolUse tools,
    const nlohmann::json* tools_override, CancelFlag cancel, const ProviderTransport& transport) {
  OpenAiRequest request = build_openai_request(profile, settings, system_prompt, messages, tools,
                                               tools_override, RequestMode::Streaming);
  // With streaming switched off the worker takes the whole answer and hands it on as events.
  if (!settings.streaming) {
    request.body.erase("stream");
    request.body.erase("stream_options");
  }
  const auto late_reasoning = settings.reasoning_effort == ReasoningEffort::None
                                  ? OpenAiStreamDecoder::LateReasoning::Drop
                                  : OpenAiStreamDecoder::LateReasoning::Forward;
  return start_stream_worker(std::make_unique<OpenAiStreamWorker>(
      stream_worker_setup(profile, settings, std::move(cancel), transport), std::move(request),
      late_reasoning));
}

}  // namespace zelt::provider
