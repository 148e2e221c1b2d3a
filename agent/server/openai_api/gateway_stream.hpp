// A streamed chat answer: the provider stream, and the writer that turns its events into the
// engine's items and those into server-sent events on the connection ("data: …" and an empty
// line; ":" as keep-alive; "[DONE]" last). The writer runs on the listener's producer thread and
// reads the provider worker's channel itself, so an event passes one hand-over between the
// upstream and the connection. When the writer ends, or the client leaves, it sets the cancel
// flag, which stops the upstream request.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "agent/server/http_exchange.hpp"
#include "ai/provider/gateway/gateway_engine.hpp"

namespace zelt::openai_api {

inline constexpr std::chrono::seconds kKeepAliveInterval{15};

// A started stream: the provider's events, its cancel flag, and what every chunk names.
struct GatewayStream {
  std::shared_ptr<provider::CompletionStream> events;
  provider::CancelFlag cancel;
  std::string id;
  std::string model;
  std::int64_t created = 0;
  std::function<config::OpenAiGatewaySettings()> load_gateway_settings;
};

// Server mode refuses ("stream_not_supported"); otherwise prepares the request and starts the
// provider stream. The error of the first step that fails.
std::expected<GatewayStream, provider::GatewayError> openai_gateway_stream(
    const provider::ChatCompletionsRequest& request, bool server_mode, const provider::CancelFlag& cancel,
    const provider::GatewayServices& services);

// Writes the events of `stream` into `sink` until "[DONE]" is written or the client is gone; a
// keep-alive comment after `keep_alive` without events. Sets the cancel flag when it returns. The
// producer's thread.
void gateway_sse_stream(const GatewayStream& stream, server::BodySink& sink,
                        std::chrono::milliseconds keep_alive = kKeepAliveInterval);

// The reply of a streamed request: 200 "text/event-stream" with the events, or the JSON error
// reply when the stream cannot start.
server::Response openai_chat_stream_response(const provider::ChatCompletionsRequest& request, bool server_mode,
                                             const provider::GatewayServices& services);

}  // namespace zelt::openai_api
