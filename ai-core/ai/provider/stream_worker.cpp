#include "ai/provider/stream_worker.hpp"

#include <atomic>
#include <memory>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "ai/provider/failover/provider_failure.hpp"
#include "ai/provider/provider_slot.hpp"
#include "base/reused_threads.hpp"

namespace zelt::provider {

StreamWorkerSetup stream_worker_setup(const ApiProfile& profile, const ProviderSettings& settings,
                                      CancelFlag cancel, const ProviderTransport& transport) {
  StreamWorkerSetup setup;
  setup.out = std::make_shared<StreamChannel>();
  setup.cancel = cancel ? std::move(cancel) : make_cancel_flag();
  setup.services = provider_services();
  setup.background = governor::in_background_task();
  setup.parallelism = provider_parallelism(profile, settings);
  setup.transport = transport;
  return setup;
}

AttemptEnd classify_attempt_end(const StreamAttempt& attempt,
                                const std::optional<http::TransportError>& failure) {
  const bool event_stream = attempt.is_success() && attempt.reading_lines();
  // A cancelled event stream is the stream's own ending (it may owe the counts so far); a
  // cancelled attempt of any other kind has nothing left to say but the notice.
  if (failure && failure->kind == http::TransportErrorKind::Cancelled && !event_stream)
    return AttemptEnd::Cancelled;
  if (failure && !failure->response_started) return AttemptEnd::TransportFailed;
  if (event_stream) return AttemptEnd::EventStream;
  if (attempt.is_success()) return AttemptEnd::PlainReply;
  return AttemptEnd::ErrorStatus;
}

std::string response_timeout_text(std::string_view reason) {
  return fmt::format("AI 响应超时（{}）。请重试或缩短请求内容。", reason);
}

bool is_timeout_or_early_end(const http::TransportError& failure) {
  return failure.kind == http::TransportErrorKind::Timeout ||
         failure.kind == http::TransportErrorKind::UnexpectedEnd;
}

std::string broken_stream_text(const http::TransportError& failure, std::string reason) {
  return is_timeout_or_early_end(failure) ? response_timeout_text(reason) : std::move(reason);
}

StreamWorker::StreamWorker(StreamWorkerSetup setup, ReplyParser parse_reply)
    : setup_(std::move(setup)),
      parse_reply_(parse_reply),
      emit_([this](StreamEvent&& event) { return send(std::move(event)); }) {}

void StreamWorker::run() {
  // The mark does not cross threads by itself: the worker carries its caller's.
  {
    const governor::BackgroundMarkScope mark(setup_.background);
    std::optional<governor::ProviderSlotGuard> slot = governor::acquire_background_provider_slot(setup_.parallelism);
    attempts();
  }
  // The slot went back before the consumer learns that the stream is over, so that its next turn
  // finds it free.
  setup_.out->close();
}

bool StreamWorker::send(StreamEvent event) {
  if (!setup_.out->send(std::move(event))) gone_ = true;
  return !gone_;
}

void StreamWorker::send_error(std::string text) {
  send(StreamEvent{StreamEvent::Error{std::move(text)}});
}

void StreamWorker::send_cancelled() { send_error(std::string(kCancelledText)); }

void StreamWorker::send_cancel_notice() { send_cancelled(); }

StreamWorker::Next StreamWorker::adjust_after_transport_failure(const http::TransportError&) {
  return Next::Stop;
}

std::string StreamWorker::network_text(const http::TransportError& failure) const {
  return fmt_api_error(ApiError::network(format_transport_error(failure)));
}

void StreamWorker::attempts() {
  while (!gone_) {
    http::HttpRequest request = next_request();
    request.should_abort = [this] { return cancelled() || setup_.out->is_closed(); };
    StreamAttempt attempt(streaming(), [this](std::string_view line) {
      if (cancelled()) {
        send_cancel_notice();
        return false;
      }
      return take_line(line);
    });
    const auto end = setup_.transport.http().stream(request, attempt);
    const std::optional<http::TransportError> failure =
        end ? std::nullopt : std::optional(end.error());

    switch (classify_attempt_end(attempt, failure)) {
      case AttemptEnd::Cancelled:
        if (cancelled()) send_cancel_notice();
        return;
      case AttemptEnd::TransportFailed:
        if (adjust_after_transport_failure(*failure) == Next::Retry) continue;
        send_error(network_text(*failure));
        return;
      case AttemptEnd::EventStream:
        finish_stream(attempt, failure);
        return;
      case AttemptEnd::PlainReply:
        finish_plain_reply(attempt, failure);
        return;
      case AttemptEnd::ErrorStatus: {
        // A body that could not be read whole counts as empty.
        const std::string text = failure ? std::string() : attempt.text();
        const auto status = static_cast<std::uint16_t>(attempt.status());
        if (adjust_after_error(status, text) == Next::Retry) continue;
        send_error(fmt_api_error(classify_provider_http_error(status, text, shown_url())));
        return;
      }
    }
    return;
  }
}

EventStreamEnd StreamWorker::end_event_stream(StreamAttempt& attempt,
                                              const std::optional<http::TransportError>& failure) {
  if (!failure) {
    attempt.finish_lines();
    return attempt.stopped() || gone_ ? EventStreamEnd::Over : EventStreamEnd::EndOfData;
  }
  if (attempt.stopped() || gone_) return EventStreamEnd::Over;
  if (failure->kind != http::TransportErrorKind::Cancelled) return EventStreamEnd::BrokenOff;
  if (cancelled()) send_cancel_notice();
  return EventStreamEnd::Over;
}

void StreamWorker::finish_plain_reply(const StreamAttempt& attempt,
                                      const std::optional<http::TransportError>& failure) {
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
  auto result = parse_reply_(attempt.text());
  if (!result) {
    send_error(fmt_api_error(result.error()));
    return;
  }
  emit_result_as_events(*result, *setup_.out, *setup_.cancel);
}

namespace {
std::atomic<std::size_t> running_workers{0};
}  // namespace

std::size_t running_stream_workers() { return running_workers.load(); }

CompletionStream start_stream_worker(std::unique_ptr<StreamWorker> worker) {
  std::shared_ptr<StreamChannel> out = worker->channel();
  CompletionStream stream(out);
  ++running_workers;
  try {
    base::run_detached([worker = std::shared_ptr<StreamWorker>(std::move(worker))] {
      worker->run();
      --running_workers;
    });
  } catch (const std::system_error& e) {
    --running_workers;
    out->send(StreamEvent{StreamEvent::Error{
        fmt_api_error(ApiError::network(fmt::format("无法启动流式请求线程: {}", e.what())))}});
    out->close();
  }
  return stream;
}

}  // namespace zelt::provider
