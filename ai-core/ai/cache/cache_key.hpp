// The keys under which the response cache files a model's answer, and the prefix fingerprint of a
// request. The exact key names the whole request; the query key names only the profile, the model,
// the stable part of the system prompt and the latest question the user asked. Pure functions; any
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ai/chat/chat_message.hpp"

namespace zelt::cache {

// One request as the cache sees it; every member is borrowed from the caller.
struct CacheRequest {
  std::string_view system_prompt;
  std::span<const chat::ChatMessage> messages;
  bool tools_offered = false;
  // The API profile the request goes to, as the failover chain names it (its `id`).
  std::string_view profile;
  std::string_view model;
};

// What the cache needs of the message pipeline to find the user's own words. Until the pipeline
// installs its functions the stand-ins in brackets apply; nothing injects runtime contexts or notes
// before then, so they are exact.
struct MessageTexts {
  // The part of a user text that the user wrote: without the runtime context the pipeline
  // appended to it. [the text unchanged]
  std::function<std::string(std::string_view)> strip_runtime_context;
  // Whether a user text is a note the system placed in the user role. [false]
  std::function<bool(std::string_view)> is_system_injected_text;
};

// A content value in the form the keys hash: a text trimmed; a list of parts as compact JSON
// after each part is trimmed (a text part, and every text value of an object part); any other
// value in canonical form (compact JSON, the keys of every object sorted at every depth).
std::string normalized_content(const nlohmann::json& content);

// The 64 lower-case hexadecimal characters of the SHA-256 digest over the system prompt, the
// profile, the model, each message that is not a tool result (role, normalised content, tool
// calls as canonical JSON, tool call id, name; reasoning content left out), each field ended by a
// NUL byte, and one byte 1 or 0 for whether tools are offered.
std::string exact_cache_key(const CacheRequest& request);

// The latest question: walking back over the user messages, the first plain text that is not a
// system-injected note, without its runtime context and trimmed. A user message whose content is
// not a plain text ends the walk with an empty question. None when there is no user message.
std::optional<std::string> latest_question(std::span<const chat::ChatMessage> messages,
                                           const MessageTexts& texts);

// The query key: profile, NUL, model, NUL, the first 16 hexadecimal digest characters of the
// system prompt's stable part (the text the user's runtime context is cut from), NUL, and the
// first 16 of the question's digest. None when the question is missing or has at most 3
// characters.
std::optional<std::string> query_cache_key(const CacheRequest& request, const MessageTexts& texts);

// The first 12 lower-case hexadecimal characters of the SHA-256 digest of `text` followed by the
// one byte `flag`.
std::string prefix_fingerprint(std::string_view text, std::uint8_t flag);

}  // namespace zelt::cache
