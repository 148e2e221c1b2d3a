// How many tokens a message list costs, and where the turns of a message list begin: a real user message (one the user wrote, not a note
// the system put into the user role), the n-th of them from the end, and the plain assistant
// reply that is kept together with the user message after it. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "ai/chat/chat_message.hpp"

namespace zelt::context {

// 0 for an empty list; else, summed over the messages, 4 plus the text estimates of the content,
// the reasoning and each tool call's name and arguments.
std::uint64_t estimate_tokens(std::span<const chat::ChatMessage> messages);

// Tells the system's own notes (hints, corrections, summaries) from what the user typed; an
// empty function counts every user message as real.
using IsSystemInjected = std::function<bool(std::string_view)>;

// Role "user" and a content that is no system note; a user message without text content is real.
bool is_real_user_message(const chat::ChatMessage& message, const IsSystemInjected& is_system_injected);

// Role "assistant", no tool calls and a text that is not blank.
bool is_plain_assistant_reply(const chat::ChatMessage& message);

// The index of the k-th real user message counted from the end (k = 1: the last one); 0 when
// the list holds fewer than k (and for k = 0).
std::size_t nth_real_user_from_end(std::span<const chat::ChatMessage> messages, std::size_t k,
                                   const IsSystemInjected& is_system_injected);

}  // namespace zelt::context
