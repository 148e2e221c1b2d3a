// Splits a byte stream that arrives in arbitrary pieces into lines, as an event stream needs:
// a line ends at LF, CRLF or a lone CR, also when the CR and the LF arrive in different pieces.
// Line texts exclude their terminator. One splitter serves one stream on one thread.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace zelt::http {

class LineSplitter {
 public:
  // Lines longer than this (16 MiB by default) are not kept whole: the splitter then reports an
  // overflow and drops bytes until the next line end, so a peer that never ends a line cannot
  // exhaust memory.
  static constexpr std::size_t kDefaultMaxLineBytes = std::size_t{16} << 20;

  explicit LineSplitter(std::size_t max_line_bytes = kDefaultMaxLineBytes)
      : max_line_bytes_(max_line_bytes) {}

  // Calls `on_line(std::string_view)` for every line completed by `bytes`, in order; the view is
  // valid during the call only. `on_line` may return void, or bool where false stops the
  // splitting at once (the rest of `bytes` is dropped). Returns false when it stopped that way or
  // when a line overflowed (the overflowing line is not delivered).
  template <typename OnLine>
  bool feed(std::string_view bytes, OnLine&& on_line) {
    overflowed_ = false;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    if (pending_cr_ && p != end) {
      // A CR ended the previous piece; a LF starting this one belongs to it.
      pending_cr_ = false;
      if (*p == '\n') ++p;
    }
    while (p != end) {
      const std::size_t left = static_cast<std::size_t>(end - p);
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', left));
      const std::size_t scan = lf ? static_cast<std::size_t>(lf - p) : left;
      const char* cr = static_cast<const char*>(std::memchr(p, '\r', scan));
      const char* stop;
      const char* next;
      if (cr != nullptr) {
        stop = cr;
        if (cr + 1 == end) {
          pending_cr_ = true;
          next = end;
        } else {
          next = cr[1] == '\n' ? cr + 2 : cr + 1;
        }
      } else if (lf != nullptr) {
        stop = lf;
        next = lf + 1;
      } else {
        append_partial(p, left);
        break;
      }
      if (!deliver(std::string_view(p, static_cast<std::size_t>(stop - p)), on_line)) return false;
      p = next;
    }
    return !overflowed_;
  }

  // Ends the stream: a last line without a terminator is delivered. The splitter is then empty
  // and can take a new stream.
  template <typename OnLine>
  void finish(OnLine&& on_line) {
    if (!partial_.empty() && !dropping_) {
      std::string last;
      last.swap(partial_);
      call(on_line, std::string_view(last));
    }
    partial_.clear();
    dropping_ = false;
    pending_cr_ = false;
  }

 private:
  template <typename OnLine>
  static bool call(OnLine& on_line, std::string_view line) {
    if constexpr (std::is_same_v<decltype(on_line(line)), bool>) {
      return on_line(line);
    } else {
      on_line(line);
      return true;
    }
  }

  template <typename OnLine>
  bool deliver(std::string_view tail, OnLine& on_line) {
    if (dropping_) {
      // The end of an overflowing line: nothing is delivered.
      dropping_ = false;
      partial_.clear();
      return true;
    }
    if (partial_.empty()) {
      if (tail.size() > max_line_bytes_) {
        overflowed_ = true;
        return true;
      }
      return call(on_line, tail);
    }
    append_partial(tail.data(), tail.size());
    if (dropping_) {
      dropping_ = false;
      partial_.clear();
      return true;
    }
    std::string line;
    line.swap(partial_);
    const bool go_on = call(on_line, std::string_view(line));
    line.clear();
    partial_.swap(line);  // keeps the buffer's capacity for the next long line
    return go_on;
  }

  void append_partial(const char* p, std::size_t n) {
    if (dropping_) return;
    if (partial_.size() + n > max_line_bytes_) {
      partial_.clear();
      dropping_ = true;
      overflowed_ = true;
      return;
    }
    partial_.append(p, n);
  }

  std::size_t max_line_bytes_;
  std::string partial_;
  bool pending_cr_ = false;
  bool dropping_ = false;
  bool overflowed_ = false;  // a line overflowed during the current feed
};

}  // namespace zelt::http
