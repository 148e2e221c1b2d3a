// The work-log update: after a stretch of turns a detached background thread asks a model what the
// assistant actually completed and stores the answer as one row of the agent's work log in the
// memory store, which later prompts show as the recent work log. The thread owns copies of
// everything it reads and never touches the session; an exception inside it ends that thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/chat/chat_message.hpp"
#include "ai/config/ai_config.hpp"

namespace zelt::memory {

inline constexpr std::size_t kWorklogMessages = 20;
inline constexpr std::size_t kWorklogMessageChars = 400;

struct WorklogUpdate {
  config::AiConfig config;
  std::vector<chat::ChatMessage> messages;  // the conversation; its last 20 are read
  std::string agent_id;
  std::string project_id;
  std::uint64_t first_turn = 0;
  std::uint64_t last_turn = 0;
  bool english = false;
  // The agent's identity prompt, empty when the agent has none.
  std::string system_prompt;
};

// One blocking background request without tools: the reply's text (none without one) or the
// error's display text.
using WorklogCompletion = std::function<std::expected<std::optional<std::string>, std::string>(
    const config::AiConfig& config, std::string_view system_prompt, std::span<const chat::ChatMessage> messages)>;

// The request's user prompt: the transcript of the last 20 messages with text ("[role]: text",
// cut at 400 characters with "…"; parts' "text" strings joined by line feeds) and the instruction
// in the reply language.
std::string worklog_update_prompt(std::span<const chat::ChatMessage> messages, bool english);

// The thread's body: the request (through the provider failover chain unless `complete` is given)
// with the system prompt as system text and as a "system" message, then memory_add_worklog. Logs
// WARN "工作日记生成失败: {}" for a failed request and INFO "第 {}-{} 轮工作日记已保存" for a stored
// row under "ai.worklog"; everything else ends it silently. Never throws.
void run_worklog_update(const WorklogUpdate& work, const WorklogCompletion& complete = {});

// The text after the line feed at byte `line_feed` of `text` (empty when it is the last byte).
std::string_view text_after_line_break(std::string_view text, std::size_t line_feed);

}  // namespace zelt::memory
