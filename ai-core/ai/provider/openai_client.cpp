#include "ai/provider/openai_client.hpp"

#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/provider/history_preparation.hpp"
#include "ai/provider/openai_response.hpp"
#include "ai/provider/openai_stream.hpp"
#include "ai/provider/param_rejection.hpp"
#include "ai/provider/provider_failure.hpp"
#include "ai/provider/provider_log.hpp"
#include "ai/provider/provider_services.hpp"
#include "ai/provider/reasoning_diagnostics.hpp"
#include "ai/provider/text_case.hpp"
#include "base/http/line_splitter.hpp"

namespace zelt::provider {

namespace {

// A reply or error body larger than this is not a chat reply; reading stops there.
constexpr std::size_t kMaxReplyBytes = std::size_t{32} << 20;

void drop_thinking_params(nlohmann::json& body) {
  body.erase("reasoning_effort");
  body.erase("thinking");
}

http::HttpRequest post_request(const OpenAiRequest& request, std::chrono::milliseconds timeout) {
  http::HttpRequest r;
  r.method = http::Method::Post;
  r.url = request.url;
  r.headers = request.headers;
  r.body = body_text(request.body);
  r.timeout = timeout;
  r.max_response_bytes = kMaxReplyBytes;
  // The key travels in a header; a redirect could carry it to another host.
  r.max_redirects = 0;
  return r;
}

std::string network_text(const http::TransportError& error) {
  return fmt_api_error(ApiError::network(format_transport_error(error)));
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
    if (again->is_success()) return openai_parse_response(again->body);
    return std::unexpected(classify_provider_http_error(static_cast<std::uint16_t>(again->status),
                                                        again->body, request.url));
  }
  log_reasoning_diagnostics(request.body, response->body);
  return std::unexpected(classify_provider_http_error(status, response->body, request.url));
}

namespace {

// Everything a stream worker owns: moved into its thread at start.
struct StreamJob {
  OpenAiRequest request;
  std::shared_ptr<StreamChannel> out;
  CancelFlag cancel;
  OpenAiStreamDecoder::LateReasoning late_reasoning = OpenAiStreamDecoder::LateReasoning::Forward;
  ProviderSlotRequest slot;
  std::shared_ptr<const ProviderServices> services;
  ProviderTransport transport;
};

// One stream worker: the attempt loop with its one-shot adjustments, then the reading of the
// stream or of the plain reply.
class StreamWorker {
 public:
  explicit StreamWorker(StreamJob job) : job_(std::move(job)) {}

  void run() {
    std::shared_ptr<void> slot;
    if (job_.services->acquire_provider_slot) slot = job_.services->acquire_provider_slot(job_.slot);
    attempts();
    slot.reset();
    job_.out->close();
  }

 private:
  enum class Mode { Undecided, Lines, Collect };

  // Receives one attempt's response: a 2xx event stream line by line, anything else whole.
  class Attempt : public http::StreamReceiver {
   public:
    Attempt(StreamWorker& worker, bool streaming) : w_(worker), streaming_(streaming) {}

    http::StreamControl on_head(const http::ResponseHead& head) override {
      status_ = head.status;
      mode_ = streaming_ && head.status >= 200 && head.status <= 299 ? Mode::Lines : Mode::Collect;
      return http::StreamControl::Continue;
    }

    http::StreamControl on_body(std::string_view bytes) override {
      if (mode_ == Mode::Lines) {
        lines_.feed(bytes, [this](std::string_view line) { return take_line(line); });
        return stopped_ ? http::StreamControl::Stop : http::StreamControl::Continue;
      }
      if (text_.size() + bytes.size() > kMaxReplyBytes) {
        too_large_ = true;
        return http::StreamControl::Stop;
      }
      text_.append(bytes);
      return http::StreamControl::Continue;
    }

    // The line at the end of a body that ended without a line break.
    void finish_lines() {
      if (mode_ == Mode::Lines && !stopped_)
        lines_.finish([this](std::string_view line) { take_line(line); });
    }

    int status() const { return status_; }
    Mode mode() const { return mode_; }
    bool stopped() const { return stopped_; }
    bool too_large() const { return too_large_; }
    const std::string& text() const { return text_; }

   private:
    bool take_line(std::string_view line) {
      if (stopped_) return false;
      if (w_.job_.cancel->load()) {
        w_.send(StreamEvent{StreamEvent::Error{std::string(kCancelledText)}});
        stopped_ = true;
        return false;
      }
      switch (w_.decoder_.take_line(line, w_.emit_)) {
        case OpenAiStreamDecoder::LineResult::Continue:
          return true;
        case OpenAiStreamDecoder::LineResult::Done:
        case OpenAiStreamDecoder::LineResult::Gone:
          stopped_ = true;
          return false;
      }
      return true;
    }

    StreamWorker& w_;
    bool streaming_;
    Mode mode_ = Mode::Undecided;
    int status_ = 0;
    http::LineSplitter lines_;
    std::string text_;
    bool stopped_ = false;
    bool too_large_ = false;
  };

  bool send(StreamEvent event) {
    if (!job_.out->send(std::move(event))) gone_ = true;
    return !gone_;
  }

  bool cancelled() const { return job_.cancel->load(); }

  void attempts() {
    bool reasoning_retry_used = false;
    bool thinking_removed = false;
    bool streaming = job_.request.body.contains("stream");
    bool connection_retry_used = false;
    nlohmann::json& body = job_.request.body;

    while (!gone_) {
      http::HttpRequest request = post_request(job_.request, job_.transport.stream_timeout);
      request.should_abort = [this] { return cancelled() || job_.out->is_closed(); };
      Attempt attempt(*this, streaming);
      const auto end = job_.transport.http().stream(request, attempt);

      if (!end && !end.error().response_started) {
        const http::TransportError& error = end.error();
        if (error.kind == http::TransportErrorKind::Cancelled) {
          if (cancelled()) send(StreamEvent{StreamEvent::Error{std::string(kCancelledText)}});
          return;
        }
        if (streaming && error.kind != http::TransportErrorKind::InvalidRequest) {
          if (!connection_retry_used) {
            connection_retry_used = true;
            provider_warn(kLogOpenAi,
                          fmt::format("流式连接异常，{}，稍后重试…", format_transport_error(error)));
            job_.transport.pause(job_.transport.connection_retry_delay);
            continue;
          }
          body.erase("stream");
          streaming = false;
          provider_info(kLogOpenAi, "流式连接失败，已降级为非流式");
          continue;
        }
        send(StreamEvent{StreamEvent::Error{network_text(error)}});
        return;
      }

      const int status = attempt.status();
      if (status >= 200 && status <= 299) {
        if (attempt.mode() == Mode::Lines)
          finish_stream(attempt, end ? std::nullopt : std::optional(end.error()));
        else
          finish_plain_reply(attempt, end ? std::nullopt : std::optional(end.error()));
        return;
      }

      // An error status: its text decides whether one adjusted attempt follows.
      if (!end && end.error().kind == http::TransportErrorKind::Cancelled) {
        if (cancelled()) send(StreamEvent{StreamEvent::Error{std::string(kCancelledText)}});
        return;
      }
      const std::string text = end ? attempt.text() : std::string();
      const auto code = static_cast<std::uint16_t>(status);
      if (status == 400 && !reasoning_retry_used &&
          ascii_lower(text).find("reasoning_content") != std::string::npos) {
        reasoning_retry_used = true;
        provider_info(kLogOpenAi, "reasoning_content 400（瞬时），原样重试一次(流式)");
        continue;
      }
      if (!thinking_removed && is_thinking_param_rejected(code, text)) {
        drop_thinking_params(body);
        thinking_removed = true;
        provider_info(kLogOpenAi, "思考参数不兼容，已移除后重试(流式)");
        continue;
      }
      if (streaming && is_stream_param_rejected(code, text)) {
        body.erase("stream");
        streaming = false;
        provider_info(kLogOpenAi, "流式不支持，已降级为非流式");
        continue;
      }
      log_reasoning_diagnostics(body, text);
      send(StreamEvent{
          StreamEvent::Error{fmt_api_error(classify_provider_http_error(code, text, job_.request.url))}});
      return;
    }
  }

  // After a 2xx event stream: report how reading ended, then a zero usage when the stream had
  // deltas but no usage report.
  void finish_stream(Attempt& attempt, std::optional<http::TransportError> failure) {
    if (!failure) {
      attempt.finish_lines();
    } else if (failure->kind == http::TransportErrorKind::Cancelled) {
      if (cancelled() && !attempt.stopped())
        send(StreamEvent{StreamEvent::Error{std::string(kCancelledText)}});
    } else if (!gone_) {
      const std::string reason = failure->full_text();
      std::string text;
      if (failure->kind == http::TransportErrorKind::Timeout ||
          failure->kind == http::TransportErrorKind::UnexpectedEnd) {
        text = decoder_.received_delta()
                   ? fmt::format("流式响应中断（已收到部分内容）: {}", reason)
                   : fmt::format("AI 响应超时（{}）。请重试或缩短请求内容。", reason);
      } else {
        text = fmt::format("流式响应中断: {}", reason);
      }
      send(StreamEvent{StreamEvent::Error{std::move(text)}});
    }
    if (!gone_ && decoder_.received_delta() && !decoder_.usage_seen())
      send(StreamEvent{StreamEvent::Usage{TokenUsage{}}});
  }

  // After a 2xx plain reply (streaming dropped): the whole reply as events.
  void finish_plain_reply(Attempt& attempt, std::optional<http::TransportError> failure) {
    if (failure) {
      if (failure->kind == http::TransportErrorKind::Cancelled) {
        if (cancelled()) send(StreamEvent{StreamEvent::Error{std::string(kCancelledText)}});
        return;
      }
      send(StreamEvent{StreamEvent::Error{network_text(*failure)}});
      return;
    }
    if (attempt.too_large()) {
      http::TransportError error;
      error.kind = http::TransportErrorKind::TooLarge;
      error.message = std::string(http::transport_error_message(error.kind, true));
      send(StreamEvent{StreamEvent::Error{network_text(error)}});
      return;
    }
    auto result = openai_parse_response(attempt.text());
    if (!result) {
      send(StreamEvent{StreamEvent::Error{fmt_api_error(result.error())}});
      return;
    }
    emit_result_as_events(*result, *job_.out, *job_.cancel);
  }

  StreamJob job_;
  OpenAiStreamDecoder decoder_{job_.late_reasoning};
  OpenAiStreamDecoder::Emit emit_ = [this](StreamEvent&& event) { return send(std::move(event)); };
  bool gone_ = false;  // the consumer dropped the stream
};

}  // namespace

CompletionStream openai_chat_stream(
    const ApiProfile& profile, const ProviderSettings& settings,
    std::string_view system_prompt, std::span<const ChatMessage> messages, ToolUse tools,
    const nlohmann::json* tools_override, CancelFlag cancel, const ProviderTransport& transport) {
  std::vector<ChatMessage> history(messages.begin(), messages.end());
  prepare_history_for_model(history, profile, settings);

  StreamJob job;
  job.request = build_openai_request(profile, settings, system_prompt, history, tools,
                                     tools_override, RequestMode::Streaming);
  job.out = std::make_shared<StreamChannel>();
  job.cancel = cancel ? std::move(cancel) : make_cancel_flag();
  job.late_reasoning = settings.reasoning_effort == ReasoningEffort::None
                           ? OpenAiStreamDecoder::LateReasoning::Drop
                           : OpenAiStreamDecoder::LateReasoning::Forward;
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
    std::thread([job = std::move(job)]() mutable { StreamWorker(std::move(job)).run(); }).detach();
  } catch (const std::system_error& e) {
    out->send(StreamEvent{StreamEvent::Error{
        fmt_api_error(ApiError::network(fmt::format("无法启动流式请求线程: {}", e.what())))}});
    out->close();
  }
  return stream;
}

}  // namespace zelt::provider
