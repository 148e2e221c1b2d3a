// The OpenAI-compatible gateway's routes: GET /v1/models lists the agents as models, POST
// /v1/chat/completions answers a chat with one of them, blocking or streamed. Both check the
// server's API token first (without one, only loopback requests pass; the loopback mark already
// refuses a foreign Host or Origin), then the gateway switch; the chat route reads its body
// before either, so a refused body gets the framework's plain-text 415, 400, 422 or 413.
#pragma once

#include <cstddef>
#include <string>

#include "agent/server/router.hpp"

namespace zelt::openai_api {

// Fixed when the router is built.
struct GatewayState {
  // The server's API token; empty when the server runs without one.
  std::string api_token;
  // Started with `--no-openai-gateway`.
  bool disabled = false;
};

// The two routes, with the request-body limit from the configuration's `max_body_bytes`
// (clamped, read once here).
server::Router openai_gateway_router(const GatewayState& state);

// The same with the body limit given (already clamped by the caller).
server::Router openai_gateway_router(const GatewayState& state, std::size_t body_limit);

}  // namespace zelt::openai_api
