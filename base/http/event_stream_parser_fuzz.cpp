// libFuzzer target of the event-stream parser: the same bytes fed whole and in pieces whose sizes
// come from the input must give the same events and the same overflow reports. Built by
// `make fuzz`.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/http/event_stream_parser.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct Run {
  std::vector<zelt::http::ServerSentEvent> events;
  bool overflowed = false;
};

// Feeds `stream` in pieces of the sizes in `cuts` (repeated, 0 taken as 1); one piece when empty.
Run feed(std::string_view stream, std::string_view cuts) {
  zelt::http::EventStreamParser parser(256);
  Run run;
  auto take = [&](zelt::http::ServerSentEvent&& e) { run.events.push_back(std::move(e)); };
  std::size_t at = 0, cut = 0;
  while (at < stream.size()) {
    std::size_t n = stream.size() - at;
    if (!cuts.empty()) {
      n = static_cast<unsigned char>(cuts[cut++ % cuts.size()]) % 64;
      if (n == 0) n = 1;
    }
    n = std::min(n, stream.size() - at);
    if (!parser.feed(stream.substr(at, n), take)) run.overflowed = true;
    at += n;
  }
  parser.finish();
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first byte says how many of the next bytes choose the piece sizes; the rest is the stream.
  const std::size_t cut_bytes = input.empty() ? 0 : std::min<std::size_t>(static_cast<unsigned char>(input[0]) % 16, input.size() - 1);
  const std::string_view cuts = input.substr(input.empty() ? 0 : 1, cut_bytes);
  const std::string_view stream = input.substr(input.empty() ? 0 : 1 + cut_bytes);
  const Run whole = feed(stream, {});
  const Run pieces = feed(stream, cuts.empty() ? std::string_view("\x01", 1) : cuts);
  check(whole.overflowed == pieces.overflowed);
  check(whole.events.size() == pieces.events.size());
  for (std::size_t i = 0; i < whole.events.size(); ++i) {
    check(whole.events[i].type == pieces.events[i].type);
    check(whole.events[i].data == pieces.events[i].data);
    check(whole.events[i].last_event_id == pieces.events[i].last_event_id);
  }
  return 0;
}
