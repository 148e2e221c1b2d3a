#include "ai/mcp/mcp_sse_reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

namespace zelt::mcp {
namespace {

// Runs the reader over a pipe fed with `chunks` (each written on its own) and collects every
// event until the channel closes.
std::vector<SseEvent> read_from_pipe(const std::vector<std::string>& chunks,
                                     std::string stream_url = "http://127.0.0.1:9000/sse?x=1") {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  std::thread writer([fd = fds[1], chunks] {
    for (const auto& chunk : chunks)
      if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
    ::close(fd);
  });
  auto events = std::make_shared<base::Channel<SseEvent>>();
  const int read_fd = fds[0];
  SseReaderContext context{[read_fd](char* buffer, std::size_t size) -> std::expected<std::size_t, std::string> {
                             for (;;) {
                               const ssize_t n = ::read(read_fd, buffer, size);
                               if (n >= 0) return static_cast<std::size_t>(n);
                               if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
                             }
                           },
                           std::move(stream_url), events, std::make_shared<std::atomic<bool>>(true)};
  std::thread reader(read_mcp_sse_events, std::move(context));
  std::vector<SseEvent> out;
  while (auto event = events->receive()) out.push_back(std::move(*event));
  reader.join();
  writer.join();
  ::close(read_fd);
  return out;
}

const SseEvent kEnd = SseClosed{"MCP SSE 流结束"};

TEST(McpSseReader, EventsOfAStream) {
  struct Case {
    std::string name;
    std::vector<std::string> chunks;
    std::vector<SseEvent> events;
  };
  const std::vector<Case> cases{
      {"relative endpoint",
       {"event: endpoint\n", "data: /messages?session_id=1\n", "\n"},
       {SseEndpoint{"http://127.0.0.1:9000/messages?session_id=1"}, kEnd}},
      {"absolute endpoint",
       {"event:endpoint\r\ndata:   https://example.test/post  \r\n\r\n"},
       {SseEndpoint{"https://example.test/post"}, kEnd}},
      {"json message", {"data: {\"a\":1}\n\n"}, {SseMessage{{{"a", 1}}}, kEnd}},
      {"not json is dropped", {"data: hello\n\n", "data: 2\n\n"}, {SseMessage{2}, kEnd}},
      {"comments, ids and retries are ignored",
       {": ping\n", "id: 7\nretry: 10\n", "data: [1,\n", "data: 2]\n\n"},
       {SseMessage{{1, 2}}, kEnd}},
      {"a line split across reads", {"da", "ta: {\"b\"", ":true}\n", "\n"}, {SseMessage{{{"b", true}}}, kEnd}},
      {"a name without data is forgotten",
       {"event: x\n\n", "data: \"y\"\n\n", "event: endpoint\n\n", "data: 3\n\n"},
       {SseMessage{"y"}, SseMessage{3}, kEnd}},
      {"empty stream", {}, {kEnd}},
      {"an event not ended by an empty line", {"data: 5\n"}, {kEnd}},
      {"bad UTF-8", {"data: 1\n\n", "data: \xff\n"},
       {SseMessage{1}, SseClosed{"MCP SSE 读失败: stream did not contain valid UTF-8"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_from_pipe(c.chunks), c.events);
  }
}

TEST(McpSseReader, ARelativeEndpointWithoutAUsableStreamAddressStaysAsGiven) {
  EXPECT_EQ(read_from_pipe({"event: endpoint\ndata: /m\n\n"}, "not an address"),
            (std::vector<SseEvent>{SseEndpoint{"/m"}, kEnd}));
}

TEST(McpSseReader, AClearedRunningFlagEndsTheReaderWithoutANotice) {
  auto events = std::make_shared<base::Channel<SseEvent>>();
  auto running = std::make_shared<std::atomic<bool>>(false);
  int reads = 0;
  read_mcp_sse_events({[&](char*, std::size_t) -> std::expected<std::size_t, std::string> {
                         ++reads;
                         return 0;
                       },
                       "http://h/sse", events, running});
  EXPECT_EQ(reads, 0);
  EXPECT_FALSE(events->receive());
}

TEST(McpSseReader, AReadErrorIsTheClosingNotice) {
  auto events = std::make_shared<base::Channel<SseEvent>>();
  read_mcp_sse_events({[](char*, std::size_t) -> std::expected<std::size_t, std::string> {
                         return std::unexpected(std::string("connection reset"));
                       },
                       "http://h/sse", events, nullptr});
  EXPECT_EQ(events->receive(), SseEvent{SseClosed{"MCP SSE 读失败: connection reset"}});
  EXPECT_FALSE(events->receive());
}

}  // namespace
}  // namespace zelt::mcp
