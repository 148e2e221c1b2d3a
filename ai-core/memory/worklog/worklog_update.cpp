#include "memory/worklog/worklog_update.hpp"

#include <exception>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/provider_error/api_error.hpp"
#include "ai/provider/failover.hpp"
#include "base/text_truncate.hpp"
#include "log/log.hpp"
#include "memory/message_text.hpp"
#include "memory/store/memory_backend.hpp"
#include "memory/store/memory_operations.hpp"

namespace zelt::memory {

namespace {

constexpr std::string_view kWorklogInstructionZh =
    "\n\n---\n请用中文简要总结以上对话中 **AI 实际完成了哪些工作**。格式：一行一条，每条以「- 」开头。"
    "只写已完成的具体工作（修改了什么文件、实现了什么功能、修复了什么 bug），不要写过程、不要编号、不要多余解释。"
    "如果工作很少或没有实质性工作，写「- 对话交流，无实质代码变更」。\n\n总结：";
constexpr std::string_view kWorklogInstructionEn =
    "\n\n---\nBriefly summarize in English what the AI **actually completed** in the conversation above."
    "Format: one item per line, each starting with \"- \". Only list concrete completed work (files changed, "
    "features implemented, bugs fixed)—no process narration, numbering, or extra commentary."
    "If there was little or no substantive work, write \"- Conversation only, no code changes\".\n\nSummary:";

std::expected<std::optional<std::string>, std::string> complete_through_failover(
    const config::AiConfig& config, std::string_view system_prompt, std::span<const chat::ChatMessage> messages) {
  auto answer = provider::complete_with_failover(config, std::nullopt, system_prompt, messages, nullptr,
                                                 provider::ToolUse::Off);
  if (!answer) return std::unexpected(provider::fmt_api_error(answer.error()));
  return std::move(answer->result.content);
}

void run_worklog_update_unguarded(const WorklogUpdate& work, const WorklogCompletion& complete) {
  const std::span<const chat::ChatMessage> all(work.messages);
  const auto recent = all.subspan(all.size() > kWorklogMessages ? all.size() - kWorklogMessages : 0);
  std::vector<chat::ChatMessage> request(2);
  request[0].role = "system";
  request[0].content = work.system_prompt;
  request[1].role = "user";
  request[1].content = worklog_update_prompt(recent, work.english);
  auto reply = complete ? complete(work.config, work.system_prompt, request)
                        : complete_through_failover(work.config, work.system_prompt, request);
  if (!reply) {
    log::warn("ai.worklog", fmt::format("工作日记生成失败: {}", reply.error()));
    return;
  }
  if (!*reply || (*reply)->empty()) return;
  auto backend = open_memory_backend_from_config(work.config);
  if (!backend) return;
  if (!memory_add_worklog(*backend, work.agent_id, work.project_id, work.first_turn, work.last_turn, **reply)) return;
  log::info("ai.worklog", fmt::format("第 {}-{} 轮工作日记已保存", work.first_turn, work.last_turn));
}

}  // namespace

std::string worklog_update_prompt(std::span<const chat::ChatMessage> messages, bool english) {
  std::string prompt = "以下是最近的 AI 对话记录：\n\n";
  for (const chat::ChatMessage& message : messages) {
    const std::string text = chat::message_plain_text(message);
    if (text.empty()) continue;
    if (base::count_chars(text) > kWorklogMessageChars)
      prompt += fmt::format("[{}]: {}…\n", message.role, base::prefix_chars(text, kWorklogMessageChars));
    else
      prompt += fmt::format("[{}]: {}\n", message.role, text);
  }
  prompt += english ? kWorklogInstructionEn : kWorklogInstructionZh;
  return prompt;
}

void run_worklog_update(const WorklogUpdate& work, const WorklogCompletion& complete) {
  // A detached thread: whatever escapes ends this thread only, never the process.
  try {
    run_worklog_update_unguarded(work, complete);
  } catch (const std::exception& e) {
    log::error("ai.worklog", fmt::format("工作日记线程异常: {}", e.what()));
  } catch (...) {
    log::error("ai.worklog", "工作日记线程异常");
  }
}

std::string_view text_after_line_break(std::string_view text, std::size_t line_feed) {
  if (line_feed >= text.size()) return {};
  return text.substr(line_feed + 1);
}

}  // namespace zelt::memory
