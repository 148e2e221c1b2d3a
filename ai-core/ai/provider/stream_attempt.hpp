// One attempt of a streamed provider request, as every provider's stream worker receives it: a
// 2xx answer to a streaming request is split into lines and handed on as it arrives; any other
// answer (an error status, or the plain reply after streaming was dropped) is collected whole, up
// to `kMaxProviderReplyBytes`. Lives on one worker thread for one exchange.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ai/provider/provider_exchange.hpp"
#include "base/http/http_client.hpp"
#include "base/http/line_splitter.hpp"

namespace zelt::provider {

class StreamAttempt : public http::StreamReceiver {
 public:
  // Takes one line (without its terminator); false stops reading this answer.
  using OnLine = std::function<bool(std::string_view)>;

  // `streaming`: whether a 2xx answer is an event stream to split into lines.
  StreamAttempt(bool streaming, OnLine on_line)
      : streaming_(streaming), on_line_(std::move(on_line)) {}

  http::StreamControl on_head(const http::ResponseHead& head) override;
  http::StreamControl on_body(std::string_view bytes) override;

  // Delivers a last line that ended without a terminator (call once the body ended normally).
  void finish_lines();

  int status() const { return status_; }
  bool is_success() const { return status_ >= 200 && status_ <= 299; }
  // Whether the answer is being read as lines.
  bool reading_lines() const { return lines_mode_; }
  // Whether `on_line` asked to stop.
  bool stopped() const { return stopped_; }
  // Whether a collected body outgrew `kMaxProviderReplyBytes`.
  bool too_large() const { return too_large_; }
  // The collected body (answers not read as lines).
  const std::string& text() const { return text_; }

 private:
  bool take(std::string_view line);

  bool streaming_;
  OnLine on_line_;
  int status_ = 0;
  bool lines_mode_ = false;
  bool stopped_ = false;
  bool too_large_ = false;
  http::LineSplitter lines_;
  std::string text_;
};

// The value of one event-stream line of the `data` field (the line already trimmed): the text
// after "data:", less the one space the event-stream standard lets follow the colon; nothing for
// a line of any other field. Shared by the providers' stream decoders, which judge each line on
// its own.
std::optional<std::string_view> event_stream_data(std::string_view line);

// `line` without the ASCII white space (space, tab, CR, LF, form feed, vertical tab) at either
// end: how the providers' stream decoders take each raw line before event_stream_data reads it.
std::string_view trim_event_stream_line(std::string_view line);

}  // namespace zelt::provider
