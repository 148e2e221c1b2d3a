// Test helpers: an OpenAI-compatible provider scripted on 127.0.0.1 (ScriptedHttpServer) and the
// configuration and transport that reach it.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/config/api_profile.hpp"
#include "ai/provider/provider_transport.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::session::testing {

inline std::string data_line(const nlohmann::json& json) { return "data: " + json.dump() + "\n\n"; }

// An OpenAI-compatible stream that says `text`, ends with `finish_reason` and usage.
inline http::testing::ScriptedResponse text_reply(const std::string& text, const std::string& finish_reason = "stop") {
  return http::testing::ScriptedResponse::event_stream_chunks({
      data_line({{"choices", {{{"index", 0}, {"delta", {{"content", text}}}}}}}),
      data_line({{"choices", {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", finish_reason}}}}}),
      data_line({{"choices", nlohmann::json::array()},
                 {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 2}, {"total_tokens", 12}}}}),
      "data: [DONE]\n\n",
  });
}

// A stream whose reply is one call of `tool` with id `id`.
inline http::testing::ScriptedResponse tool_reply(const std::string& id, const std::string& tool,
                                                  const std::string& args) {
  return http::testing::ScriptedResponse::event_stream_chunks({
      data_line({{"choices",
                  {{{"index", 0},
                    {"delta",
                     {{"tool_calls",
                       {{{"index", 0}, {"id", id}, {"type", "function"},
                         {"function", {{"name", tool}, {"arguments", args}}}}}}}}}}}}),
      data_line({{"choices", {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", "tool_calls"}}}}}),
      data_line({{"choices", nlohmann::json::array()},
                 {"usage", {{"prompt_tokens", 20}, {"completion_tokens", 5}, {"total_tokens", 25}}}}),
      "data: [DONE]\n\n",
  });
}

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
inline config::AiConfig loopback_config(const http::testing::ScriptedHttpServer& server) {
  config::AiConfig config;
  config.enabled = true;
  config.response_cache_enabled = false;
  auto profile = config::new_api_profile("main", "Main");
  profile.base_url = server.url("/v1");
  profile.api_key = "sk-test";
  profile.model = "gpt-4o-mini";
  config.api_profiles = {profile};
  config.active_api_id = "main";
  return config;
}

}  // namespace zelt::session::testing
