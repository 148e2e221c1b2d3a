// Test helpers of the delegation round: completions over the real provider road (a scripted
// loopback server) that hold a request back or run something once the answer is in. Used by the
// tests only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ai/provider/failover.hpp"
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

// A completion whose request for agent `held` waits until agent `first` has its answer, so the
// replies arrive `first`, then `held`.
inline SubagentCompletion answering_in_order(provider::ProviderTransport transport, std::string first,
                                             std::string held) {
  auto done = std::make_shared<base::Channel<int>>();
  return provider_completion(
      std::move(transport), [=](std::string_view agent) { if (agent == held) (void)done->receive(); },
      [=](std::string_view agent) { if (agent == first) done->close(); });
}

}  // namespace zelt::delegation::testing
