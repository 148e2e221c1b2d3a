// Prepares a conversation history for the one model that will receive it: repairs it, removes
// registered secrets (when the secret guard is on), sets or clears the assistant messages'
// reasoning text by what the model wants back (the Messages interface with thinking on keeps the
// signed thinking of tool-call replies), trims DeepSeek V4 / V3.2 histories, and drops
// assistant messages that carry nothing. The failover layer runs it once before each call to a
// client, blocking or streamed. Works in place on a list the caller owns; never fails.
#pragma once

#include <vector>

#include "ai/provider/chat_message.hpp"
#include "ai/provider/provider_settings.hpp"

namespace zelt::provider {

void prepare_history_for_model(std::vector<ChatMessage>& messages, const ApiProfile& profile,
                               const ProviderSettings& settings);

// Removes every assistant message without content and without tool calls, logging
// "过滤无效 assistant 消息（无 content 且无 tool_calls）" (WARN, "ai.provider") for each; the
// others keep their order. An empty content still counts as content.
void drop_invalid_assistant_messages(std::vector<ChatMessage>& messages);

}  // namespace zelt::provider
