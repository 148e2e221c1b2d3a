#include "ai/provider/anthropic_client.hpp"

#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/provider/anthropic_request.hpp"
#include "ai/provider/anthropic_response.hpp"
#include "ai/provider/anthropic_stream.hpp"
#include "ai/provider/history_preparation.hpp"
#include "ai/provider/model_capabilities.hpp"
#include "ai/provider/param_rejection.hpp"
#include "ai/provider/provider_failure.hpp"
#include "ai/provider/provider_log.hpp"
#include "ai/provider/provider_services.hpp"
#include "ai/provider/stream_attempt.hpp"

namespace zelt::provider {

namespace {

http::HttpRequest post_request(const AnthropicRequest& request, std::chrono::milliseconds timeout) {
  http::HttpRequest r;
  r.method = http::Method::Post;
  r.url = request.url;
  r.headers = request.headers;
  r.body = body_text(request.body);
  r.timeout = timeout;
  r.max_response_bytes = kMaxProviderReplyBytes;
  // The key travels in a header; a redirect could carry it to another host.
  r.max_redirects = 0;
  return r;
}

std::string network_text(const http::TransportError& error) {
  return fmt_api_error(ApiError::network(format_transport_error(error)));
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
    request.body.erase("thinking");
    provider_info(kLogAnthropic, "thinking 参数不兼容，已移除后重试");
    auto again = client.send(post_request(request, transport.request_timeout));
    if (!again) return std::unexpected(ApiError::network(format_transport_error(again.error())));
    if (again->is_success()) return anthropic_parse_response(again->body);
    return std::unexpected(classify_provider_http_error(static_cast<std::uint16_t>(again->status),
                                                        again->body, request.url));
  }
  return std::unexpected(classify_provider_http_error(status, response->body, request.url));
}

namespace {

// Everything a stream worker owns: moved into its thread at start.
struct AnthropicStreamJob {
  AnthropicRequest request;
  std::shared_ptr<StreamChannel> out;
  CancelFlag cancel;
  ProviderSlotRequest slot;
  std::shared_ptr<const ProviderServices> services;
  ProviderTransport transport;
};

class AnthropicStreamWorker {
 public:
  explicit AnthropicStreamWorker(AnthropicStreamJob job) : job_(std::move(job)) {}

  void run() {
    std::shared_ptr<void> slot;
    if (job_.services->acquire_provider_slot) slot = job_.services->acquire_provider_slot(job_.slot);
    attempts();
    slot.reset();
    job_.out->close();
  }

 private:
  bool send(StreamEvent event) {
    if (!job_.out->send(std::move(event))) gone_ = true;
    return !gone_;
  }
  void send_error(std::string text) { send(StreamEvent{StreamEvent::Error{std::move(text)}}); }
  void send_usage() { send(StreamEvent{StreamEvent::Usage{decoder_.usage()}}); }
  bool cancelled() const { return job_.cancel->load(); }

  bool take_line(std::string_view line) {
    if (cancelled()) {
      send_error(std::string(kCancelledText));
      send_usage();
      return false;
    }
    return decoder_.take_line(line, emit_) == AnthropicStreamDecoder::LineResult::Continue;
  }

  void attempts() {
    bool first_attempt = true;
    nlohmann::json& body = job_.request.body;

    while (!gone_) {
      http::HttpRequest request = post_request(job_.request, job_.transport.request_timeout);
      request.should_abort = [this] { return cancelled() || job_.out->is_closed(); };
      StreamAttempt attempt(first_attempt, [this](std::string_view line) { return take_line(line); });
      const auto end = job_.transport.http().stream(request, attempt);
      const std::optional<http::TransportError> failure =
          end ? std::nullopt : std::optional(end.error());

      if (failure && failure->kind == http::TransportErrorKind::Cancelled &&
          !(attempt.is_success() && attempt.reading_lines())) {
        // Cancelled before the event stream began: on the streaming attempt the consumer gets
        // the counts so far (zeros) after the notice, as from a stream cancelled mid-way.
        if (cancelled()) {
          send_error(std::string(kCancelledText));
          if (first_attempt) send_usage();
        }
        return;
      }
      if (failure && !failure->response_started) {
        send_error(network_text(*failure));
        return;
      }
      if (attempt.is_success()) {
        if (attempt.reading_lines())
          finish_stream(attempt, failure);
        else
          finish_plain_reply(attempt, failure);
        return;
      }

      const std::string text = failure ? std::string() : attempt.text();
      const auto status = static_cast<std::uint16_t>(attempt.status());
      if (first_attempt && is_stream_param_rejected(status, text)) {
        body.erase("stream");
        provider_info(kLogAnthropic, "流式不支持，已降级为非流式");
        first_attempt = false;
        continue;
      }
      send_error(fmt_api_error(classify_provider_http_error(status, text, job_.request.url)));
      return;
    }
  }

  // After a 2xx event stream that did not end with message_stop or an error event: `Usage` at the
  // end of the data; `Error` then `Usage` when it broke off or was cancelled.
  void finish_stream(StreamAttempt& attempt, const std::optional<http::TransportError>& failure) {
    if (!failure) {
      attempt.finish_lines();
      if (!attempt.stopped() && !gone_) send_usage();
      return;
    }
    if (attempt.stopped() || gone_) return;
    if (failure->kind == http::TransportErrorKind::Cancelled) {
      if (cancelled()) {
        send_error(std::string(kCancelledText));
        send_usage();
      }
      return;
    }
    const std::string reason = failure->full_text();
    if (failure->kind == http::TransportErrorKind::Timeout ||
        failure->kind == http::TransportErrorKind::UnexpectedEnd)
      send_error(fmt::format("AI 响应超时（{}）。请重试或缩短请求内容。", reason));
    else
      send_error(reason);
    send_usage();
  }

  // After a 2xx plain reply (streaming refused): the whole reply as events.
  void finish_plain_reply(StreamAttempt& attempt, const std::optional<http::TransportError>& failure) {
    if (failure) {
      send_error(network_text(*failure));
      return;
    }
    if (attempt.too_large()) {
      http::TransportError error;
      error.kind = http::TransportErrorKind::TooLarge;
      error.message = std::string(http::transport_error_message(error.kind, true));
      send_error(network_text(error));
      return;
    }
    auto result = anthropic_parse_response(attempt.text());
    if (!result) {
      send_error(fmt_api_error(result.error()));
      return;
    }
    emit_result_as_events(*result, *job_.out, *job_.cancel);
  }

  AnthropicStreamJob job_;
  AnthropicStreamDecoder decoder_;
  AnthropicStreamDecoder::Emit emit_ = [this](StreamEvent&& event) { return send(std::move(event)); };
  bool gone_ = false;  // the consumer dropped the stream
};

}  // namespace

CompletionStream anthropic_chat_stream(const ApiProfile& profile, const ProviderSettings& settings,
                                       std::string_view system_prompt,
                                       std::span<const ChatMessage> messages, ToolUse tools,
                                       CancelFlag cancel, const ProviderTransport& transport) {
  std::vector<ChatMessage> history(messages.begin(), messages.end());
  prepare_history_for_model(history, profile, settings);

  AnthropicStreamJob job;
  job.request = build_anthropic_request(profile, settings, system_prompt, history, tools,
                                        RequestMode::Streaming);
  job.out = std::make_shared<StreamChannel>();
  job.cancel = cancel ? std::move(cancel) : make_cancel_flag();
  job.services = provider_services();
  job.slot.background = job.services->in_background_task && job.services->in_background_task();
  if (job.services->effective_parallelism) {
    const auto [allowed, reserved] =
        job.services->effective_parallelism(is_local_endpoint(profile), settings);
    job.slot.allowed = allowed;
    job.slot.reserved = reserved;
  }
  job.transport = transport;

  CompletionStream stream(job.out);
  auto out = job.out;
  try {
    std::thread([job = std::move(job)]() mutable { AnthropicStreamWorker(std::move(job)).run(); })
        .detach();
  } catch (const std::system_error& e) {
    out->send(StreamEvent{StreamEvent::Error{
        fmt_api_error(ApiError::network(fmt::format("无法启动流式请求线程: {}", e.what())))}});
    out->close();
  }
  return stream;
}

}  // namespace zelt::provider
