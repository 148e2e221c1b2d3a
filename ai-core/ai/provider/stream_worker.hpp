// The thread that serves one streamed provider call, as far as it is the same for every wire
// client: it owns the stream's channel, the cancel flag, the provider slot, the services snapshot
// and the transport; waits for a slot, runs the attempt loop, frees the slot and closes the
// channel. A client derives its worker from `StreamWorker` and supplies only its wire logic: the
// request of each attempt, the decoding of event-stream lines, the reading of a plain reply, how
// a 2xx event stream ends, and which error statuses earn another attempt.
//
// Threads: a worker is built on the caller's thread, handed to `start_stream_worker`, and from
// then on used only by its own detached thread. The consumer stops it by setting the cancel flag
// or by dropping the stream; both abort a waiting exchange too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ai/provider_error/api_error.hpp"
#include "ai/provider/call_model.hpp"
#include "ai/provider/provider_exchange.hpp"
#include "ai/provider/provider_services.hpp"
#include "ai/provider/provider_settings.hpp"
#include "ai/provider/provider_transport.hpp"
#include "ai/provider/stream_attempt.hpp"
#include "task-governor/governor.hpp"
#include "base/http/http_client.hpp"

namespace zelt::provider {

// What a stream worker owns besides its wire request.
struct StreamWorkerSetup {
  std::shared_ptr<StreamChannel> out;
  CancelFlag cancel;
  // Whether the caller's thread did background task work, and the slots its calls may use.
  bool background = false;
  governor::Parallelism parallelism;
  std::shared_ptr<const ProviderServices> services;
  ProviderTransport transport;
};

// A fresh channel, `cancel` (a new flag when empty), the installed services and the provider
// slots of the profile's endpoint; the caller's thread (it reads whether that thread runs
// background work, which the worker's thread then carries).
StreamWorkerSetup stream_worker_setup(const ApiProfile& profile, const ProviderSettings& settings,
                                      CancelFlag cancel, const ProviderTransport& transport);

// How one attempt ended, as the attempt loop treats it.
enum class AttemptEnd {
  Cancelled,        // aborted (cancel flag or dropped stream) before an event stream began
  TransportFailed,  // failed before any answer arrived
  EventStream,      // a 2xx answer read as lines; it may have broken off
  PlainReply,       // a 2xx answer collected whole
  ErrorStatus,      // any other status
};
AttemptEnd classify_attempt_end(const StreamAttempt& attempt,
                                const std::optional<http::TransportError>& failure);

// How a 2xx event stream ended, once the decoder has seen all it will see.
enum class EventStreamEnd {
  Over,       // nothing more to send: the decoder ended it, the consumer is gone, or the stream
              // was cancelled (and the cancel notice sent)
  EndOfData,  // the body ended without the decoder ending the stream
  BrokenOff,  // a transport failure cut it short
};

// The text of a stream that timed out or ended early:
// "AI 响应超时（{reason}）。请重试或缩短请求内容。".
std::string response_timeout_text(std::string_view reason);
// Whether a failure that cut a stream short was a time-out or an early end of the body.
bool is_timeout_or_early_end(const http::TransportError& failure);
// The `Error` text of a stream that `failure` cut short, from `reason` (the failure's text as it
// may be shown): the time-out text for a time-out or an early end, else `reason` itself.
std::string broken_stream_text(const http::TransportError& failure, std::string reason);

class StreamWorker {
 public:
  virtual ~StreamWorker() = default;
  StreamWorker(const StreamWorker&) = delete;
  StreamWorker& operator=(const StreamWorker&) = delete;

  // Runs on the worker's thread: takes on the caller's background mark, waits for a provider
  // slot, runs the attempts, frees the slot, then closes the channel.
  void run();

  // The channel the consumer reads.
  const std::shared_ptr<StreamChannel>& channel() const { return setup_.out; }

 protected:
  // `parse_reply` reads a plain 2xx reply (after streaming was dropped).
  StreamWorker(StreamWorkerSetup setup, ReplyParser parse_reply);

  // What the attempt loop does after an attempt that may be retried.
  enum class Next { Retry, Stop };

  // The next attempt's request with its time-out (the loop adds the abort check).
  virtual http::HttpRequest next_request() = 0;
  // Whether a 2xx answer to the next attempt is an event stream.
  virtual bool streaming() const = 0;
  // Takes one line of the event stream (the loop has checked the cancel flag); false stops
  // reading it.
  virtual bool take_line(std::string_view line) = 0;
  // Ends a 2xx event stream; `failure` is how reading it failed, if it did (end_event_stream).
  virtual void finish_stream(StreamAttempt& attempt,
                             const std::optional<http::TransportError>& failure) = 0;
  // An error status with its body (empty when the body could not be read): `Retry` after
  // adjusting the request, or `Stop`, on which the loop sends the classified error.
  virtual Next adjust_after_error(std::uint16_t status, const std::string& text) = 0;
  // The address of the next attempt as error texts may show it.
  virtual std::string_view shown_url() const = 0;
  // A failure before any answer: `Retry` after adjusting the request, or `Stop`, on which the loop
  // sends its network text. Stops by default.
  virtual Next adjust_after_transport_failure(const http::TransportError& failure);
  // What a cancelled stream sends; "已取消" by default.
  virtual void send_cancel_notice();
  // A transport failure as the text of an `Error` event.
  virtual std::string network_text(const http::TransportError& failure) const;

  // Sends one event; false (and `gone` from then on) when the consumer dropped the stream.
  bool send(StreamEvent event);
  void send_error(std::string text);
  void send_cancelled();
  bool cancelled() const { return setup_.cancel->load(); }
  // Whether the consumer dropped the stream.
  bool gone() const { return gone_; }
  const ProviderTransport& transport() const { return setup_.transport; }
  // `send` in the form the stream decoders take.
  const std::function<bool(StreamEvent&&)>& emit() const { return emit_; }

  // Delivers the last unterminated line of a stream that ended normally, sends the cancel notice
  // of a cancelled one, and tells how it ended.
  EventStreamEnd end_event_stream(StreamAttempt& attempt,
                                  const std::optional<http::TransportError>& failure);

 private:
  void attempts();
  // After a 2xx plain reply: the reply as events, or the `Error` of what went wrong reading it.
  void finish_plain_reply(const StreamAttempt& attempt,
                          const std::optional<http::TransportError>& failure);

  StreamWorkerSetup setup_;
  ReplyParser parse_reply_;
  std::function<bool(StreamEvent&&)> emit_;
  bool gone_ = false;  // the consumer dropped the stream
};

// Starts `worker` on a detached thread and gives the stream that reads its channel. When no
// thread can be started, the stream holds one `Error` event and is closed.
CompletionStream start_stream_worker(std::unique_ptr<StreamWorker> worker);

// Stream workers running now: started and not yet returned (for tests and reports). Any thread.
std::size_t running_stream_workers();

}  // namespace zelt::provider
