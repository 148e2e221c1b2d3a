// Reads a server-sent event stream ("text/event-stream") into events: `data:` lines joined with
// LF, `event:` naming the type, `id:` and `retry:` remembered, comments (":...") and unknown
// fields ignored, an empty line dispatching the event. Callers that must judge each line on its
// own (some providers' chunk rules) use `LineSplitter` directly instead. One parser per stream,
// one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/http/line_splitter.hpp"

namespace zelt::http {

struct ServerSentEvent {
  // "message" unless an `event:` field named another type.
  std::string type;
  std::string data;
  // The last event id seen so far in the stream (it carries over to later events).
  std::string last_event_id;
};

class EventStreamParser {
 public:
  explicit EventStreamParser(std::size_t max_line_bytes = LineSplitter::kDefaultMaxLineBytes)
      : lines_(max_line_bytes) {}

  // Calls `on_event(ServerSentEvent&&)` for every event completed by `bytes`. Returns false when
  // a line overflowed (see LineSplitter); parsing goes on with the next line.
  template <typename OnEvent>
  bool feed(std::string_view bytes, OnEvent&& on_event) {
    return lines_.feed(bytes, [&](std::string_view line) { take_line(line, on_event); });
  }

  // Ends the stream. An event not ended by an empty line is discarded, as the format demands.
  void finish() {
    lines_.finish([](std::string_view) {});
    reset_event();
  }

  // Handles one line (without its terminator); exposed for callers that split lines themselves.
  template <typename OnEvent>
  void take_line(std::string_view line, OnEvent& on_event) {
    if (line.empty()) {
      dispatch(on_event);
      return;
    }
    if (line.front() == ':') return;  // comment
    std::string_view field = line;
    std::string_view value;
    if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      field = line.substr(0, colon);
      value = line.substr(colon + 1);
      if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    }
    if (field == "data") {
      data_.append(value);
      data_.push_back('\n');
      has_data_ = true;
    } else if (field == "event") {
      type_.assign(value);
    } else if (field == "id") {
      if (value.find('\0') == std::string_view::npos) last_event_id_.assign(value);
    } else if (field == "retry") {
      set_retry(value);
    }
  }

  // The reconnection time the stream asked for with `retry:`, in milliseconds.
  std::optional<std::uint64_t> retry_millis() const { return retry_millis_; }

 private:
  template <typename OnEvent>
  void dispatch(OnEvent& on_event) {
    if (!has_data_) {
      type_.clear();
      return;
    }
    data_.pop_back();  // the LF after the last data line
    ServerSentEvent event;
    event.type = type_.empty() ? std::string("message") : std::move(type_);
    event.data = std::move(data_);
    event.last_event_id = last_event_id_;
    reset_event();
    on_event(std::move(event));
  }

  void reset_event() {
    data_.clear();
    type_.clear();
    has_data_ = false;
  }

  void set_retry(std::string_view value);

  LineSplitter lines_;
  std::string data_;
  std::string type_;
  std::string last_event_id_;
  bool has_data_ = false;
  std::optional<std::uint64_t> retry_millis_;
};

}  // namespace zelt::http
