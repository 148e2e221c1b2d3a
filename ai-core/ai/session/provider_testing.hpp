// Test helpers: the configuration and transport that reach an OpenAI-compatible provider
// scripted on 127.0.0.1 (ScriptedHttpServer with the replies of openai_stream_replies.hpp).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/config/api_profile.hpp"
#include "ai/provider/provider_client_testing.hpp"
#include "ai/provider/provider_transport.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::session::testing {

using http::testing::data_line;
using http::testing::text_reply;
using http::testing::tool_reply;

// A transport that goes straight to the loopback server (no proxy).
inline provider::ProviderTransport direct_transport() {
  http::HttpClientOptions options;
  options.proxy.mode = http::ProxyMode::None;
  provider::ProviderTransport transport;
  transport.client = std::make_shared<const http::HttpClient>(options);
  transport.request_timeout = std::chrono::seconds(10);
  return transport;
}

// A configuration whose one profile is the scripted server.
using provider::client_testing::loopback_config;

}  // namespace zelt::session::testing
