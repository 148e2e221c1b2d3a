#include "ai/provider/gemini_client.hpp"

#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/provider/gemini_request.hpp"
#include "ai/provider/gemini_response.hpp"
#include "ai/provider/gemini_stream.hpp"
#include "ai/provider/history_preparation.hpp"
#include "ai/provider/model_capabilities.hpp"
#include "ai/provider/param_rejection.hpp"
#include "ai/provider/provider_failure.hpp"
#include "ai/provider/provider_log.hpp"
#include "ai/provider/provider_services.hpp"
#include "ai/provider/stream_attempt.hpp"
#include "ai/provider/thought_signature.hpp"

namespace zelt::provider {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

// A transport failure's text without the request address's query, which holds the API key; the
// key itself is blotted out too in case the library quoted it some other way.
std::string transport_text(const http::TransportError& error, std::string_view url,
                           std::string_view api_key) {
  std::string text = format_transport_error(error);
  replace_all(text, url, url_without_query(url));
  if (api_key.size() >= 4) replace_all(text, api_key, "***");
  return text;
}

http::HttpRequest post_request(const std::string& url, const nlohmann::json& body,
                               std::chrono::milliseconds timeout) {
  http::HttpRequest r;
  r.method = http::Method::Post;
  r.url = url;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = body_text(body);
  r.timeout = timeout;
  r.max_response_bytes = kMaxProviderReplyBytes;
  // The key travels in the address; a redirect could carry the request to another host.
  r.max_redirects = 0;
  return r;
}

}  // namespace

std::expected<CompletionResult, ApiError> gemini_chat(const ApiProfile& profile,
                                                      const ProviderSettings& settings,
                                                      std::string_view system_prompt,
                                                      std::span<const ChatMessage> messages,
                                                      ToolUse tools,
                                                      const ProviderTransport& transport) {
  const std::string url = gemini_endpoint_urls(profile).blocking;
  nlohmann::json body = gemini_request_body(profile, settings, system_prompt, messages, tools);
  const http::HttpClient& client = transport.http();
  const auto network = [&](const http::TransportError& error) {
    return std::unexpected(ApiError::network(transport_text(error, url, profile.api_key)));
  };
  // The answer of the one resend: success is parsed, anything else classified.
  const auto final_answer = [&](const http::HttpResponse& answer)
      -> std::expected<CompletionResult, ApiError> {
    if (answer.is_success()) return gemini_parse_response(answer.body);
    return std::unexpected(classify_provider_http_error(static_cast<std::uint16_t>(answer.status),
                                                        answer.body, url_without_query(url)));
  };

  auto response = client.send(post_request(url, body, transport.request_timeout));
  if (!response) return network(response.error());
  if (response->is_success()) return gemini_parse_response(response->body);

  const auto status = static_cast<std::uint16_t>(response->status);
  bool retried = false;
  if (auto resent = gemini_signature_retry(transport, url, body, status, response->body, retried)) {
    if (!*resent) return network(resent->error());
    return final_answer(**resent);
  }
  if (is_thinking_param_rejected(status, response->body)) {
    remove_thinking_config(body["generationConfig"]);
    provider_info(kLogGemini, "thinkingConfig 不兼容，已移除后重试");
    auto again = client.send(post_request(url, body, transport.request_timeout));
    if (!again) return network(again.error());
    return final_answer(*again);
  }
  return std::unexpected(classify_provider_http_error(status, response->body, url_without_query(url)));
}

namespace {

// Everything a stream worker owns: moved into its thread at start.
struct GeminiStreamJob {
  std::shared_ptr<StreamChannel> out;
  GeminiEndpoints urls;
  std::string api_key;  // only to keep it out of error texts
  nlohmann::json body;
  CancelFlag cancel;
  ProviderSlotRequest slot;
  std::shared_ptr<const ProviderServices> services;
  ProviderTransport transport;
};

class GeminiStreamWorker {
 public:
  explicit GeminiStreamWorker(GeminiStreamJob job) : job_(std::move(job)) {}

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
  void send_cancelled() { send_error(std::string(kCancelledText)); }
  bool cancelled() const { return job_.cancel->load(); }

  std::string network_text(const http::TransportError& error) const {
    return fmt_api_error(ApiError::network(transport_text(error, url_, job_.api_key)));
  }

  bool take_line(std::string_view line) {
    if (cancelled()) {
      send_cancelled();
      return false;
    }
    return decoder_.take_line(line, emit_);
  }

  void attempts() {
    bool retried = false;
    bool streaming = true;
    nlohmann::json& body = job_.body;
    url_ = job_.urls.streaming;

    while (!gone_) {
      http::HttpRequest request = post_request(url_, body, job_.transport.stream_timeout);
      request.should_abort = [this] { return cancelled() || job_.out->is_closed(); };
      StreamAttempt attempt(streaming, [this](std::string_view line) { return take_line(line); });
      const auto end = job_.transport.http().stream(request, attempt);
      const std::optional<http::TransportError> failure =
          end ? std::nullopt : std::optional(end.error());

      if (failure && failure->kind == http::TransportErrorKind::Cancelled &&
          !(attempt.is_success() && attempt.reading_lines())) {
        if (cancelled()) send_cancelled();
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

      // An error status: its text decides whether one adjusted attempt follows. A body that
      // could not be read counts as empty.
      const std::string text = failure ? std::string() : attempt.text();
      const auto status = static_cast<std::uint16_t>(attempt.status());
      if (repair_thought_signatures(body, status, text, retried)) continue;
      if (!retried && is_thinking_param_rejected(status, text)) {
        remove_thinking_config(body["generationConfig"]);
        provider_info(kLogGemini, "thinkingConfig 不兼容，已移除后重试(流式)");
        retried = true;
        continue;
      }
      if (streaming && is_stream_param_rejected(status, text)) {
        url_ = job_.urls.blocking;
        streaming = false;
        provider_info(kLogGemini, "流式不支持，已降级为非流式");
        continue;
      }
      send_error(fmt_api_error(classify_provider_http_error(status, text, url_without_query(url_))));
      return;
    }
  }

  // After a 2xx event stream: `Usage` at its end; a cut-off stream ends with `Error` alone.
  void finish_stream(StreamAttempt& attempt, const std::optional<http::TransportError>& failure) {
    if (!failure) {
      attempt.finish_lines();
      if (!attempt.stopped() && !gone_) send(StreamEvent{StreamEvent::Usage{decoder_.usage()}});
      return;
    }
    if (attempt.stopped() || gone_) return;
    if (failure->kind == http::TransportErrorKind::Cancelled) {
      if (cancelled()) send_cancelled();
      return;
    }
    std::string reason = failure->full_text();
    if (job_.api_key.size() >= 4) replace_all(reason, job_.api_key, "***");
    if (failure->kind == http::TransportErrorKind::Timeout ||
        failure->kind == http::TransportErrorKind::UnexpectedEnd)
      send_error(fmt::format("AI 响应超时（{}）。请重试或缩短请求内容。", reason));
    else
      send_error(std::move(reason));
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
    auto result = gemini_parse_response(attempt.text());
    if (!result) {
      send_error(fmt_api_error(result.error()));
      return;
    }
    emit_result_as_events(*result, *job_.out, *job_.cancel);
  }

  GeminiStreamJob job_;
  std::string url_;
  GeminiStreamDecoder decoder_;
  GeminiStreamDecoder::Emit emit_ = [this](StreamEvent&& event) { return send(std::move(event)); };
  bool gone_ = false;  // the consumer dropped the stream
};

}  // namespace

CompletionStream gemini_chat_stream(const ApiProfile& profile, const ProviderSettings& settings,
                                    std::string_view system_prompt,
                                    std::span<const ChatMessage> messages, ToolUse tools,
                                    CancelFlag cancel, const ProviderTransport& transport) {
  std::vector<ChatMessage> history(messages.begin(), messages.end());
  prepare_history_for_model(history, profile, settings);

  GeminiStreamJob job;
  job.urls = gemini_endpoint_urls(profile);
  job.api_key = profile.api_key;
  job.body = gemini_request_body(profile, settings, system_prompt, history, tools);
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
    std::thread([job = std::move(job)]() mutable { GeminiStreamWorker(std::move(job)).run(); }).detach();
  } catch (const std::system_error& e) {
    out->send(StreamEvent{StreamEvent::Error{
        fmt_api_error(ApiError::network(fmt::format("无法启动流式请求线程: {}", e.what())))}});
    out->close();
  }
  return stream;
}

}  // namespace zelt::provider
