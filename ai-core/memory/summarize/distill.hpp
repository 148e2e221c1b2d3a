// Distillation into memory: after a compaction the messages that left the context become
// conclusions, reusable facts and open todos; after a turn in which the user corrected the agent,
// the corrections become at most three lessons. Both ask the summary profile once, store notes
// through a memory backend opened only when there is something to store, and report only through
// the store and the log ("memory.extract", "memory.lesson", "ai.cost"). They block for one model
// call; their callers run them on background threads, which catch whatever escapes.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/chat/chat_message.hpp"
#include "ai/config/ai_config.hpp"

namespace zelt::memory {

inline constexpr std::size_t kDistillMessages = 60;
inline constexpr std::size_t kDistillMessageChars = 400;
inline constexpr std::size_t kDistillFacts = 5;
inline constexpr std::size_t kLessonMessages = 12;
inline constexpr std::size_t kLessonMessageChars = 300;
inline constexpr std::size_t kLessons = 3;

// What a distillation reply holds: "conclusions" trimmed, "facts" and "todos" without items that
// are not strings or are blank (a missing or mistyped member counts as empty).
struct DistilledCompaction {
  std::string conclusions;
  std::vector<std::string> facts;
  std::vector<std::string> todos;
  bool empty() const { return conclusions.empty() && facts.empty() && todos.empty(); }
};

// The request prompts of the two steps, in English or Chinese.
std::string distill_compaction_prompt(std::span<const chat::ChatMessage> messages, bool english);
std::string lesson_prompt(std::span<const std::string> corrections, std::span<const chat::ChatMessage> messages,
                          bool english);

// The readers of the two replies, from the reply's first "{" to its last "}"; none when there is
// no object or it does not parse.
std::optional<DistilledCompaction> read_distilled_compaction(std::string_view reply);
std::optional<std::vector<std::string>> read_lessons(std::string_view reply);

// Distils the messages that left the context: nothing when there are none or the AI is off; then
// a "fact" note "话题压缩摘要" (English "Topic compression summary") holding the conclusions and
// the open todos, and one "fact" note per fact (the first five), importance 0.5, scope "project"
// under the configuration's project root, else "general". Logs INFO
// "LLM 提取式压缩完成：结论+事实已沉淀入记忆库" under "memory.extract" once anything was tried;
// a failed request or write logs one WARN line.
void distill_compaction_to_memory(const config::AiConfig& config, std::string_view agent_id,
                                  std::span<const chat::ChatMessage> messages, bool english);

// Turns the turn's corrections into at most three "lesson" notes (importance 0.8, scope as above)
// from the last 12 messages; nothing without corrections. Logs INFO "纠错沉淀：{} 条教训已写入记忆库"
// under "memory.lesson" with the number of lessons tried; a failed request or write logs one WARN
// line.
void extract_lessons_to_notes(const config::AiConfig& config, std::string_view agent_id,
                              std::span<const std::string> corrections,
                              std::span<const chat::ChatMessage> messages, bool english);

}  // namespace zelt::memory
