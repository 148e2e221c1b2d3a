// A streamed chat answer: the provider stream and the engine's stream worker on a relay thread of
// its own, and the writer that turns the worker's items into server-sent events on the
// connection ("data: …" and an empty line; ":" as keep-alive; "[DONE]" last). The network thread
// never waits on the item channel: the writer runs on the listener's producer thread and hands
// each event to the connection. When the writer ends, or the client leaves, it sets the cancel
// flag, which stops the relay and the upstream request.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>

#include "agent/server/http_exchange.hpp"
#include "ai/provider/gateway/gateway_engine.hpp"

namespace zelt::openai_api {

inline constexpr std::chrono::seconds kKeepAliveInterval{15};

// The receiving end of a started stream and its cancel flag.
struct GatewayStream {
  std::shared_ptr<provider::GatewayItemChannel> items;
  provider::CancelFlag cancel;
};

// Server mode refuses ("stream_not_supported"); otherwise prepares the request, starts the
// provider stream and the relay thread. The error of the first step that fails.
std::expected<GatewayStream, provider::GatewayError> openai_gateway_stream(
    const provider::ChatCompletionsRequest& request, bool server_mode, const provider::CancelFlag& cancel,
    const provider::GatewayServices& services);

// Writes the events of `stream` into `sink` until "[DONE]" is written or the client is gone; a
// keep-alive comment after `keep_alive` without events. Sets the cancel flag and closes the item
// channel when it returns. The producer's thread.
void gateway_sse_stream(const GatewayStream& stream, server::BodySink& sink,
                        std::chrono::milliseconds keep_alive = kKeepAliveInterval);

// The reply of a streamed request: 200 "text/event-stream" with the events, or the JSON error
// reply when the stream cannot start.
server::Response openai_chat_stream_response(const provider::ChatCompletionsRequest& request, bool server_mode,
                                             const provider::GatewayServices& services);

// Relay threads running now (for tests and reports). Any thread.
std::size_t running_gateway_relays();

}  // namespace zelt::openai_api
