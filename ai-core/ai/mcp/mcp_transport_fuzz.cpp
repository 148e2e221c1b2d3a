// libFuzzer target of what the MCP transports read from a server: the first byte picks a reader,
// the second is a request id or a content type, the rest is the server's bytes, handed over in
// reads of odd sizes as the pipes and the HTTP client hand them. The frames of a local program's
// output and the answers read from its lines; a streamable-HTTP server's answer to a POST, as a
// JSON body or an event stream; the body an SSE server gives to a POST. Built by `make fuzz`.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/mcp/http/mcp_http_answer.hpp"
#include "ai/mcp/sse/mcp_sse_client.hpp"
#include "ai/mcp/stdio/mcp_stdio_frames.hpp"

namespace {

using namespace zelt;

// `bytes` in pieces of sizes 1, 4, 13, ... (mod 1021), each handed to `take` until it says stop.
template <typename Take>
void in_pieces(std::string_view bytes, Take take) {
  std::size_t step = 1;
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), step);
    if (!take(bytes.substr(0, n))) return;
    bytes.remove_prefix(n);
    step = step * 3 % 1021 + 1;
  }
}

void read_stdio_frames(std::uint64_t id, std::string_view bytes) {
  mcp::McpStdioFrameReader frames;
  const auto answer = [id](const std::expected<std::string, std::string>& line) {
    if (line) (void)mcp::read_mcp_stdio_answer(*line, id);
  };
  in_pieces(bytes, [&](std::string_view piece) {
    frames.feed(piece);
    while (auto line = frames.next_line()) answer(*line);
    return true;
  });
  if (auto rest = frames.take_rest()) answer(*rest);
}

void read_http_answer(std::uint8_t kind, std::string_view bytes) {
  static constexpr std::string_view kTypes[] = {"application/json", "text/event-stream", "Text/Event-Stream; charset=utf-8",
                                                ""};
  mcp::McpHttpAnswerReader reader(kind & 0x10 ? std::nullopt : std::optional<std::uint64_t>(kind % 5));
  http::ResponseHead head;
  head.status = kind & 0x20 ? 202 : 200;
  if (const std::string_view type = kTypes[kind % 4]; !type.empty()) head.headers.push_back({"Content-Type", std::string(type)});
  if (reader.on_head(head) == http::StreamControl::Continue)
    in_pieces(bytes, [&](std::string_view piece) { return reader.on_body(piece) == http::StreamControl::Continue; });
  (void)reader.answer();
}

// The header lines before the first empty line ("Name: value"), then the body.
void read_sse_post_answer(std::string_view input) {
  http::Headers headers;
  const auto end = input.find("\r\n\r\n");
  std::string_view head = end == std::string_view::npos ? input : input.substr(0, end);
  const std::string_view body = end == std::string_view::npos ? std::string_view() : input.substr(end + 4);
  while (!head.empty()) {
    const auto line_end = head.find("\r\n");
    const std::string_view line = head.substr(0, line_end);
    if (const auto colon = line.find(':'); colon != std::string_view::npos)
      headers.push_back({std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))});
    head = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
  }
  (void)mcp::read_mcp_sse_post_answer(headers, body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  switch (data[0] % 3) {
    case 0:
      read_stdio_frames(data[1] % 4, input);
      break;
    case 1:
      read_http_answer(data[1], input);
      break;
    default:
      read_sse_post_answer(input);
      break;
  }
  return 0;
}
