// Text helpers shared by archiving and the summarising code: a message list as plain transcript
// text, and the file-name-safe form of an id. Pure; any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "ai/chat/chat_message.hpp"

namespace zelt::conversation_fts {

// Transcripts and full-text bodies keep at most this many characters.
inline constexpr std::size_t kTranscriptCharLimit = 80000;

// One line "{role}: {text}" per message with a non-blank text content, else
// "{role}: （调用工具: a, b）" for a message with tool calls, else none; lines joined by "\n",
// secrets masked, cut to the first 80000 characters.
std::string render_transcript_text(std::span<const chat::ChatMessage> messages);

// `text` with every character other than an ASCII letter, an ASCII digit or "-" replaced by one
// "_" (whatever its UTF-8 length; an ill-formed byte sequence counts as one character).
std::string sanitize_name_component(std::string_view text);

}  // namespace zelt::conversation_fts
