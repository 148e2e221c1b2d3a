#include "base/http/event_stream_parser.hpp"

#include <charconv>

namespace zelt::http {

void EventStreamParser::set_retry(std::string_view value) {
  // Only a field of ASCII digits counts; anything else is ignored, as the format says.
  if (value.empty()) return;
  for (const char c : value)
    if (c < '0' || c > '9') return;
  std::uint64_t millis = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), millis);
  if (ec == std::errc() && end == value.data() + value.size()) retry_millis_ = millis;
}

}  // namespace zelt::http
