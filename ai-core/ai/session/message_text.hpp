// Reading the conversation's messages as text: the plain text of a message, the newest real user
// text, the notes the system itself put into the user role, and the size of a list in characters
// and in estimated tokens.
// Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ai/chat/chat_message.hpp"
#include "memory/context/message_turns.hpp"

namespace zelt::session {

// The text of a message's content (the chat library's reading).
using chat::message_plain_text;

// Whether `text` is a note the system put into the user role (a system hint or instruction, a
// user-correction note, the notice about moved tool results, a compaction summary); a runtime
// context appended to the text is cut off first.
bool is_system_injected_text(std::string_view text);

// The text of the newest "user" message whose text is not empty and not a system note.
std::optional<std::string> last_user_text(std::span<const chat::ChatMessage> messages);

// Moves the cut point `start` of a pruned conversation so that the kept tail begins with a genuine
// user message (role "user", content not a system note; non-text content counts): forward to the
// next one, or back to the last one when none follows. `start` itself when it is past the end or
// when the list has no genuine user message.
std::size_t user_turn_cut_index(std::span<const chat::ChatMessage> messages, std::size_t start);

// The characters (Unicode scalar values) of the message texts of `messages`; content that is not
// a text counts nothing.
std::uint64_t messages_char_count(std::span<const chat::ChatMessage> messages);

// The token estimate of a message list (the compaction code's, which counts with it too).
using context::estimate_tokens;

}  // namespace zelt::session
