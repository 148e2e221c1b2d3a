#include "ai/provider/stream_attempt.hpp"

namespace zelt::provider {

http::StreamControl StreamAttempt::on_head(const http::ResponseHead& head) {
  status_ = head.status;
  lines_mode_ = streaming_ && is_success();
  return http::StreamControl::Continue;
}

http::StreamControl StreamAttempt::on_body(std::string_view bytes) {
  if (lines_mode_) {
    lines_.feed(bytes, [this](std::string_view line) { return take(line); });
    // A stream the decoder ended (its "[DONE]") leaves the connection for the next request when
    // the body's end follows at once; a cancel still ends the exchange through its abort check.
    return stopped_ ? http::StreamControl::Finish : http::StreamControl::Continue;
  }
  if (text_.size() + bytes.size() > kMaxProviderReplyBytes) {
    too_large_ = true;
    return http::StreamControl::Stop;
  }
  text_.append(bytes);
  return http::StreamControl::Continue;
}

void StreamAttempt::finish_lines() {
  if (lines_mode_ && !stopped_) lines_.finish([this](std::string_view line) { take(line); });
}

bool StreamAttempt::take(std::string_view line) {
  if (stopped_) return false;
  if (!on_line_(line)) stopped_ = true;
  return !stopped_;
}

std::optional<std::string_view> event_stream_data(std::string_view line) {
  if (!line.starts_with("data:")) return std::nullopt;
  line.remove_prefix(5);
  if (line.starts_with(' ')) line.remove_prefix(1);
  return line;
}

std::string_view trim_event_stream_line(std::string_view line) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto begin = line.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  return line.substr(begin, line.find_last_not_of(kSpace) - begin + 1);
}

}  // namespace zelt::provider
