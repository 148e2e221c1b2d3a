#include "ai/provider/gemini/gemini_client.hpp"

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/provider/failover/param_rejection.hpp"
#include "ai/provider/failover/provider_failure.hpp"
#include "ai/provider/gemini/gemini_request.hpp"
#include "ai/provider/gemini/gemini_response.hpp"
#include "ai/provider/gemini/gemini_stream.hpp"
#include "ai/provider/gemini/thought_signature.hpp"
#include "ai/provider/provider_exchange.hpp"
#include "ai/provider/provider_log.hpp"
#include "ai/provider/stream_worker.hpp"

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
  return provider_post_request(url, {{"Content-Type", "application/json"}}, body, timeout);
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
  const auto final_answer = [&](const http::HttpResponse& answer) {
    return provider_reply(answer, gemini_parse_response, url_without_query(url));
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

// The Gemini side of a stream: the one resend (signature repair or no thinking configuration),
// and one fall-back to the blocking method when streaming is refused.
class GeminiStreamWorker final : public StreamWorker {
 public:
  GeminiStreamWorker(StreamWorkerSetup setup, GeminiEndpoints urls, std::string api_key,
                     nlohmann::json body)
      : StreamWorker(std::move(setup), gemini_parse_response),
        urls_(std::move(urls)),
        api_key_(std::move(api_key)),
        body_(std::move(body)),
        url_(urls_.streaming) {}

 private:
  http::HttpRequest next_request() override {
    return post_request(url_, body_, transport().stream_timeout);
  }

  bool streaming() const override { return streaming_; }

  bool take_line(std::string_view line) override { return decoder_.take_line(line, emit()); }

  std::string_view shown_url() const override { return url_without_query(url_); }

  std::string network_text(const http::TransportError& error) const override {
    return fmt_api_error(ApiError::network(transport_text(error, url_, api_key_)));
  }

  Next adjust_after_error(std::uint16_t status, const std::string& text) override {
    if (repair_thought_signatures(body_, status, text, retried_)) return Next::Retry;
    if (!retried_ && is_thinking_param_rejected(status, text)) {
      remove_thinking_config(body_["generationConfig"]);
      provider_info(kLogGemini, "thinkingConfig 不兼容，已移除后重试(流式)");
      retried_ = true;
      return Next::Retry;
    }
    if (streaming_ && is_stream_param_rejected(status, text)) {
      url_ = urls_.blocking;
      streaming_ = false;
      provider_info(kLogGemini, "流式不支持，已降级为非流式");
      return Next::Retry;
    }
    return Next::Stop;
  }

  // `Usage` at the end of the data; a stream cut short ends with `Error` alone.
  void finish_stream(StreamAttempt& attempt,
                     const std::optional<http::TransportError>& failure) override {
    switch (end_event_stream(attempt, failure)) {
      case EventStreamEnd::Over:
        return;
      case EventStreamEnd::EndOfData:
        send(StreamEvent{StreamEvent::Usage{decoder_.usage()}});
        return;
      case EventStreamEnd::BrokenOff: {
        std::string reason = failure->full_text();
        if (api_key_.size() >= 4) replace_all(reason, api_key_, "***");
        send_error(broken_stream_text(*failure, std::move(reason)));
        return;
      }
    }
  }

  GeminiEndpoints urls_;
  std::string api_key_;  // only to keep it out of error texts
  nlohmann::json body_;
  std::string url_;  // the address of the next attempt
  bool streaming_ = true;
  bool retried_ = false;
  GeminiStreamDecoder decoder_;
};

}  // namespace

CompletionStream gemini_chat_stream(const ApiProfile& profile, const ProviderSettings& settings,
                                    std::string_view system_prompt,
                                    std::span<const ChatMessage> messages, ToolUse tools,
                                    CancelFlag cancel, const ProviderTransport& transport) {
  GeminiEndpoints urls = gemini_endpoint_urls(profile);
  nlohmann::json body = gemini_request_body(profile, settings, system_prompt, messages, tools);
  return start_stream_worker(std::make_unique<GeminiStreamWorker>(
      stream_worker_setup(profile, settings, std::move(cancel), transport), std::move(urls),
      profile.api_key, std::move(body)));
}

}  // namespace zelt::provider
