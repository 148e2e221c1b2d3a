// The event-stream reader of the MCP client's transport over server-sent events: the body of the
// thread "mcp-sse-reader", which reads the open response of the events request line by line and
// hands the server's messages and the address to post to over a channel, so that the transport
// never blocks on the stream. The reader ends when the transport clears its running flag, the
// stream ends or a read fails; its last event says why, and the channel is then closed.
#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/channel.hpp"

namespace zelt::mcp {

struct SseMessage {  // a message of the server
  nlohmann::json value;
  bool operator==(const SseMessage&) const = default;
};
struct SseEndpoint {  // the address to which the client posts its messages
  std::string url;
  bool operator==(const SseEndpoint&) const = default;
};
struct SseClosed {  // why the stream ended; always the last event
  std::string reason;
  bool operator==(const SseClosed&) const = default;
};
using SseEvent = std::variant<SseMessage, SseEndpoint, SseClosed>;

// Reads up to `size` bytes into `buffer`: the count (0 at the end of the stream) or the error.
using SseByteSource = std::function<std::expected<std::size_t, std::string>(char* buffer, std::size_t size)>;

struct SseReaderContext {
  SseByteSource stream;
  std::string stream_url;  // the base of relative endpoint addresses
  std::shared_ptr<base::Channel<SseEvent>> events;
  std::shared_ptr<std::atomic<bool>> running;  // true while the transport wants events
};

// The thread body: "MCP SSE 流结束" at the end of the stream, "MCP SSE 读失败: {}" on a read error
// or a line that is not UTF-8; an `endpoint` event's data becomes an absolute address (resolved
// against the stream's address when relative); the data of any other event is sent when it is
// JSON and dropped otherwise. Sends to a closed channel are passed over.
void read_mcp_sse_events(SseReaderContext context);

}  // namespace zelt::mcp
