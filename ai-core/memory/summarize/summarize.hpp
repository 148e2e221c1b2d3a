// What older messages leave behind when they leave the context: a cheap extractive summary made of
// the messages' own first characters, and a generative one asked of the summary profile, with the
// small readers that the distillation into memory shares with them. Stateless; any thread.
// Log targets: "memory.summarize", "ai.cost".
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ai/chat/chat_message.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/provider/failover.hpp"

namespace zelt::memory {

inline constexpr std::size_t kExtractiveMessageChars = 500;
inline constexpr std::size_t kGenerativeMessageChars = 600;
inline constexpr std::size_t kGenerativeMessages = 80;

// The text of a message's content: a string as it is, the "text" strings of an array's "text"
// parts joined by line feeds, empty otherwise. The one reading of a content (chat's
// message_plain_text).
std::string message_text(const chat::ChatMessage& message);

// True when `text` begins with one of the front ends' progress symbols ("🔧", "🔍", "⏳", "💭")
// followed by one ASCII space.
bool is_status_line(std::string_view text);

// The slice of `text` from its first "{" to its last "}" inclusive; none when there is no "{" or
// the last "}" stands before it.
std::optional<std::string_view> extract_json_object(std::string_view text);

// The previous summary (when not empty) as the first line, then one line "[role] text" per message
// with text that is not a status line (its first 500 characters, "…" when cut), joined by line
// feeds; a result over `budget` characters is cut to `budget` characters plus "…". Never fails.
std::string extractive_summary(std::span<const chat::ChatMessage> messages, std::string_view previous_summary,
                               std::size_t budget);

// A summary asked of the summary profile (complete_with_summary_profile, one "user" message, no
// tools) over the last 80 messages (600 characters each) and the trimmed previous summary, with
// the instruction in English or Chinese; the trimmed reply cut to `budget` characters. None, with
// no request, when the AI is off, the budget is 0 or nothing is left to summarise; none when the
// request fails (WARN "生成式摘要失败，降级抽取式: {}" under "memory.summarize") or the reply is
// empty. The caller then uses extractive_summary. Blocks for one model call.
std::optional<std::string> summarize_messages(const config::AiConfig& config,
                                              std::span<const chat::ChatMessage> messages,
                                              std::string_view previous_summary, std::size_t budget,
                                              bool english);

// Logs INFO "后台压缩/提炼: {profile} 输入 {} / 输出 {} token，${cost:.4}" under "ai.cost" for a
// background reply that reports token usage: the built-in prices of the answering profile's model
// when automatic pricing is on, else the configured prices, counted into the background tally.
// Nothing for a reply without usage.
void usage_cost_line(const config::AiConfig& config, const provider::FailoverAnswer& reply);

}  // namespace zelt::memory
