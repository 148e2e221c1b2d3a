// Helpers shared by the wire-client tests: recorded replies cut into network pieces, event-stream
// lines, a transport that talks straight to the loopback test server, and draining a stream.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ai/config/ai_config.hpp"
#include "ai/config/api_profile.hpp"
#include "ai/provider/call_model.hpp"
#include "ai/provider/provider_transport.hpp"
#include "base/http/http_client.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::provider::client_testing {

// `text` cut into pieces of `size` bytes, so lines and even CRLF pairs straddle chunks.
inline std::vector<std::string> pieces(std::string_view text, std::size_t size) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size(); i += size) out.emplace_back(text.substr(i, size));
  return out;
}

// One event-stream data line with its blank terminating line.
inline std::string data_line(const std::string& json) { return "data: " + json + "\n\n"; }

// A transport whose client connects directly (no proxy), with a 10 s request time-out.
inline ProviderTransport direct_transport() {
  http::HttpClientOptions options;
  options.proxy.mode = http::ProxyMode::None;
  ProviderTransport transport;
  transport.client = std::make_shared<const http::HttpClient>(options);
  transport.request_timeout = std::chrono::seconds(10);
  return transport;
}

// A configuration whose one profile ("main", gpt-4o-mini) is the scripted server. The intent
// classifier is off, so the server sees only the requests a test scripts (its own tests switch it
// on).
inline config::AiConfig loopback_config(const http::testing::ScriptedHttpServer& server) {
  config::AiConfig config;
  config.enabled = true;
  config.response_cache_enabled = false;
  config.task.intent_classifier.mode = config::IntentClassifierMode::Off;
  auto profile = config::new_api_profile("main", "Main");
  profile.base_url = server.url("/v1");
  profile.api_key = "sk-test";
  profile.model = "gpt-4o-mini";
  config.api_profiles = {profile};
  config.active_api_id = "main";
  return config;
}

// Every event the worker sends, until it closes the channel.
inline std::vector<StreamEvent> all_events(CompletionStream& stream) {
  std::vector<StreamEvent> events;
  while (true) {
    auto e = stream.receive_for(std::chrono::seconds(15));
    if (!e) {
      EXPECT_EQ(e.error(), base::ReceiveError::Closed) << "the worker did not finish";
      return events;
    }
    events.push_back(std::move(*e));
  }
}

}  // namespace zelt::provider::client_testing
