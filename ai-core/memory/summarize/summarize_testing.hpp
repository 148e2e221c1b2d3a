// Test helpers of the summaries and the distillation: messages, and a configuration whose only
// API profile is a scripted loopback provider speaking the chat-completions wire format.
#pragma once

#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/chat/chat_message.hpp"
#include "ai/config/ai_config.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::memory::testing {

inline chat::ChatMessage message(std::string role, nlohmann::json content) {
  chat::ChatMessage m;
  m.role = std::move(role);
  m.content = std::move(content);
  return m;
}

// The AI switched on, one usable profile "sum" (model `model`) at the scripted server.
inline config::AiConfig scripted_config(const http::testing::ScriptedHttpServer& server,
                                        std::string model = "gpt-4o-mini") {
  config::AiConfig config = config::default_ai_config();
  config.enabled = true;
  config::ApiProfile profile = config::new_api_profile("sum", "Summary profile");
  profile.base_url = server.url("/v1");
  profile.api_key = "sk-test";
  profile.model = std::move(model);
  config.api_profiles = {profile};
  config.active_api_id = "sum";
  return config;
}

// A chat-completions answer with `content`, and with usage when `prompt_tokens` is given.
inline http::testing::ScriptedResponse reply(const std::string& content,
                                             std::optional<int> prompt_tokens = std::nullopt,
                                             int completion_tokens = 0) {
  nlohmann::json body = {{"choices", {{{"index", 0},
                                       {"message", {{"role", "assistant"}, {"content", content}}},
                                       {"finish_reason", "stop"}}}}};
  if (prompt_tokens)
    body["usage"] = {{"prompt_tokens", *prompt_tokens},
                     {"completion_tokens", completion_tokens},
                     {"total_tokens", *prompt_tokens + completion_tokens}};
  return http::testing::ScriptedResponse::json(200, body.dump());
}

inline http::testing::ScriptedResponse failure() {
  return http::testing::ScriptedResponse::json(400, R"({"error":{"message":"bad summary request"}})");
}

// The text of the one "user" message of a recorded chat-completions request.
inline std::string sent_prompt(const http::testing::RecordedRequest& request) {
  const auto body = nlohmann::json::parse(request.body);
  return body.at("messages").back().at("content").get<std::string>();
}

}  // namespace zelt::memory::testing
