// Test helpers of the delegation round: completions over the real provider road (a scripted
// loopback server) that hold a request back or run something once the answer is in. Used by the
// tests only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ai/provider/failover.hpp"
#include "ai/session/delegation/round/round_requests.hpp"
#include "ai/session/delegation/round/subagent_request.hpp"
#include "base/channel.hpp"

namespace zelt::delegation::testing {

// The real completion over `transport`; `before` runs with the agent id before the request goes
// out and `after` once its answer is in.
inline SubagentCompletion provider_completion(provider::ProviderTransport transport,
                                              std::function<void(std::string_view)> before = {},
                                              std::function<void(std::string_view)> after = {}) {
  return [=](const config::AiConfig& settings, std::string_view agent, std::string_view prompt,
             std::span<const chat::ChatMessage> messages, const nlohmann::json& tools,
             std::optional<std::string_view> model) {
    if (before) before(agent);
    auto answer = provider::complete_with_profile_override(settings, agent, prompt, messages, nullptr,
                                                           provider::ToolUse::On, model, &tools, transport);
    if (after) after(agent);
    return answer;
  };
}

// The token counts of a model answer.
inline nlohmann::json usage_of(std::uint32_t prompt, std::uint32_t completion) {
  return {{"prompt_tokens", prompt}, {"completion_tokens", completion}, {"total_tokens", prompt + completion}};
}

// The body of a whole (not streamed) model answer with `message`, 11 prompt and 4 completion
// tokens unless `usage` says otherwise.
inline std::string answer_body(const nlohmann::json& message, nlohmann::json usage = usage_of(11, 4)) {
  return nlohmann::json{{"choices", {{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}}},
                        {"usage", std::move(usage)}}
      .dump();
}

// answer_body of an assistant message saying `text`.
inline std::string text_answer(std::string_view text, nlohmann::json usage = usage_of(11, 4)) {
  return answer_body({{"role", "assistant"}, {"content", std::string(text)}}, std::move(usage));
}

// Makes the round's request for agent `held` wait until the round has taken in a reply (the
// other agent's), so the replies arrive the other agent's first, then `held`'s. The wait is on
// the round's own receive: an answer that is in but not yet delivered could still be overtaken.
inline void hold_back_until_a_reply_is_in(RoundRequestOptions& options, std::string held) {
  auto delivered = std::make_shared<base::Channel<int>>();
  options.request.complete = provider_completion(options.request.transport, [=](std::string_view agent) {
    if (agent == held) (void)delivered->receive();
  });
  options.receive = [delivered](RoundReplyChannel& channel, std::chrono::milliseconds wait) {
    auto received = channel.receive_for(wait);
    if (received) delivered->close();
    return received;
  };
}

}  // namespace zelt::delegation::testing
