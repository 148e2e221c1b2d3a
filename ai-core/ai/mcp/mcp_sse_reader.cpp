#include "ai/mcp/mcp_sse_reader.hpp"

#include <array>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/http/url_text.hpp"
#include "base/utf8.hpp"

namespace zelt::mcp {

namespace {

constexpr std::size_t kBufferBytes = 8192;

// Lines of the byte stream through one fixed buffer.
class LineReader {
 public:
  explicit LineReader(SseByteSource& source) : source_(source) {}

  // The next line with its line feed, an empty text at the end of the stream, or the read error.
  std::expected<std::string, std::string> next() {
    std::string line;
    for (;;) {
      if (at_ == filled_) {
        auto n = source_(buffer_.data(), buffer_.size());
        if (!n) return std::unexpected(std::move(n.error()));
        if (*n == 0) return line;
        at_ = 0;
        filled_ = *n;
      }
      const auto* begin = buffer_.data() + at_;
      const auto* end = buffer_.data() + filled_;
      const auto* feed = std::find(begin, end, '\n');
      const bool complete = feed != end;
      line.append(begin, complete ? feed + 1 : end);
      at_ = static_cast<std::size_t>((complete ? feed + 1 : end) - buffer_.data());
      if (complete) return line;
    }
  }

 private:
  SseByteSource& source_;
  std::array<char, kBufferBytes> buffer_{};
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
};

void dispatch(const SseReaderContext& context, std::string& name, std::vector<std::string>& data) {
  if (!data.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (i > 0) joined.push_back('\n');
      joined += data[i];
    }
    data.clear();
    if (name == "endpoint") {
      const std::string trimmed(base::trim_unicode_space(joined));
      auto url = http::resolve_url("", trimmed);
      if (!url) url = http::resolve_url(context.stream_url, trimmed);
      context.events->send(SseEndpoint{url.value_or(trimmed)});
    } else {
      auto value = nlohmann::json::parse(joined, nullptr, /*allow_exceptions=*/false);
      if (!value.is_discarded()) context.events->send(SseMessage{std::move(value)});
    }
  }
  name.clear();
}

}  // namespace

void read_mcp_sse_events(SseReaderContext context) {
  LineReader reader(context.stream);
  std::string name;
  std::vector<std::string> data;
  for (;;) {
    if (context.running && !context.running->load()) break;
    auto read = reader.next();
    if (read && !base::is_valid_utf8(*read)) read = std::unexpected(std::string("stream did not contain valid UTF-8"));
    if (!read) {
      context.events->send(SseClosed{fmt::format("MCP SSE 读失败: {}", read.error())});
      break;
    }
    if (read->empty()) {
      context.events->send(SseClosed{"MCP SSE 流结束"});
      break;
    }
    std::string_view line = *read;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) {
      dispatch(context, name, data);
    } else if (line.front() == ':') {
      // a comment, such as a keep-alive ": ping"
    } else if (line.starts_with("event:")) {
      name = std::string(base::trim_unicode_space(line.substr(6)));
    } else if (line.starts_with("data:")) {
      data.emplace_back(base::trim_unicode_space_start(line.substr(5)));
    }
  }
  // The sender goes with the thread: the transport sees the channel close after the last event.
  context.events->close();
}

}  // namespace zelt::mcp
