// The runtime context's place in a user message: the per-request block of volatile state travels
// at the end of the newest user message behind a marker line, so the system prompt stays the same
// between requests. Injection cuts an earlier context off first, so a message carries at most
// one; every reader that needs the user's own words cuts it the same way. Pure; any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/chat/chat_message.hpp"

namespace zelt::context {

// Everything from the first occurrence of this line to the end of a message is the injected
// runtime context (38 bytes: two line feeds, the marker, one line feed).
inline constexpr std::string_view kVolatileMarker = "\n\n<!--pelora-zelt-runtime-volatile-->\n";
// The marker older messages may begin with (31 bytes with its line feed); only ever removed.
inline constexpr std::string_view kLegacyContextMarker = "<!--pelora-zelt-runtime-ctx-->\n";

// The part of `text` that the user wrote: without a leading legacy marker (only when the text is
// longer than 30 bytes) and cut at the first volatile marker. Nothing else is trimmed; the result
// borrows from `text`.
std::string_view strip_runtime_context(std::string_view text);

// How the injection reads messages; the message pipeline gives its own two readers.
struct MessageReading {
  // The text rendering of a message used for matching.
  std::function<std::string(const chat::ChatMessage&)> text_of;
  // Whether a user text is a note the system placed in the user role.
  std::function<bool(std::string_view)> is_system_note;
};

// Appends "<marker><time_text>\n\n<block>" to one user message of `messages`, after cutting any
// earlier context off it: the newest user message whose text contains the trimmed
// `current_input`, else the newest user message that is not a system note; nothing changes
// without such a message. The target's content becomes a plain text (structured content as its
// compact JSON text).
void inject_runtime_context(std::vector<chat::ChatMessage>& messages, std::string_view current_input,
                            std::string_view block, std::string_view time_text, const MessageReading& reading);

}  // namespace zelt::context
