#include "memory/summarize/distill.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/provider_error/api_error.hpp"
#include "ai/provider/failover.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "memory/store/memory_backend.hpp"
#include "memory/store/memory_operations.hpp"
#include "memory/summarize/summarize.hpp"

namespace zelt::memory {

namespace {

constexpr std::string_view kDistillInstructionZh =
    "{}\n\n---\n请把以上被移出上下文的旧对话提炼成 JSON（不要调用工具、不要解释）：\n"
    "{{\"conclusions\": \"已完成的工作结论（2-4 句）\", \"facts\": [\"可长期复用的关键事实/约定/决策\"], "
    "\"todos\": [\"未完成的事项\"]}}\n只输出 JSON。";
constexpr std::string_view kDistillInstructionEn =
    "{}\n\n---\nDistill the old conversation above (being removed from context) into JSON (no tools, no "
    "commentary):\n{{\"conclusions\": \"What was accomplished (2-4 sentences)\", \"facts\": [\"Reusable key "
    "facts/conventions/decisions\"], \"todos\": [\"Unfinished items\"]}}\nOutput JSON only.";

constexpr std::string_view kLessonInstructionZh =
    "{}\n\n## 本轮用户纠偏/拒绝记录\n{}\n---\n请提炼成不超过 3 条「教训」（每条一句话，面向未来：AI 下次应如何避免重犯）。"
    "若这些记录不值得长期记住（如一次性操作），输出空数组。只输出 JSON：{{\"lessons\": [\"...\"]}}";
// No space after "time)." and "array." : the instruction is sent as written.
constexpr std::string_view kLessonInstructionEn =
    "{}\n\n## This turn's user corrections/rejections\n{}\n---\nDistill into at most 3 lessons (one sentence "
    "each, future-facing: what the AI should avoid next time).If the records aren't worth remembering "
    "long-term, output an empty array.Output JSON only: {{\"lessons\": [\"...\"]}}";

constexpr double kFactImportance = 0.5;
constexpr double kLessonImportance = 0.8;

// "[role]: text\n" for the last `count` messages with text, each cut to `chars` characters.
std::string transcript_of(std::span<const chat::ChatMessage> messages, std::size_t count, std::size_t chars,
                          bool skip_status_lines) {
  const auto recent = messages.subspan(messages.size() > count ? messages.size() - count : 0);
  std::string transcript;
  for (const chat::ChatMessage& message : recent) {
    const std::string text = message_text(message);
    if (text.empty() || (skip_status_lines && is_status_line(text))) continue;
    transcript += fmt::format("[{}]: {}\n", message.role, base::prefix_chars(text, chars));
  }
  return transcript;
}

std::optional<nlohmann::json> parse_reply_object(std::string_view reply) {
  const auto object = extract_json_object(reply);
  if (!object) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(*object, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// The string items of `value[key]` that are not blank, unchanged; empty for a missing or
// mistyped member.
std::vector<std::string> string_items(const nlohmann::json& value, const char* key) {
  std::vector<std::string> items;
  if (!value.is_object()) return items;
  const auto it = value.find(key);
  if (it == value.end() || !it->is_array()) return items;
  for (const auto& item : *it)
    if (item.is_string() && !base::trim_unicode_space(item.get_ref<const std::string&>()).empty())
      items.push_back(item.get<std::string>());
  return items;
}

// The reply's text, or none after the WARN line of a failed request.
std::optional<std::string> ask_summary_profile(const config::AiConfig& config, const std::string& prompt,
                                               std::string_view log_target, std::string_view failure) {
  const chat::ChatMessage request = chat::text_message("user", prompt);
  auto reply = provider::complete_with_summary_profile(config, "", std::span(&request, 1));
  if (!reply) {
    log::warn(log_target, fmt::format(fmt::runtime(failure), provider::fmt_api_error(reply.error())));
    return std::nullopt;
  }
  usage_cost_line(config, *reply);
  return reply->result.content.value_or("");
}

std::string_view note_scope(const config::AiConfig& config) { return config.project_root ? "project" : "general"; }

std::string distill_prompt_of(const std::string& transcript, bool english) {
  return fmt::format(fmt::runtime(english ? kDistillInstructionEn : kDistillInstructionZh), transcript);
}

}  // namespace

std::string distill_compaction_prompt(std::span<const chat::ChatMessage> messages, bool english) {
  return distill_prompt_of(transcript_of(messages, kDistillMessages, kDistillMessageChars, true), english);
}

std::string lesson_prompt(std::span<const std::string> corrections, std::span<const chat::ChatMessage> messages,
                          bool english) {
  std::string block;
  for (const std::string& correction : corrections) block += fmt::format("- {}\n", correction);
  return fmt::format(fmt::runtime(english ? kLessonInstructionEn : kLessonInstructionZh),
                     transcript_of(messages, kLessonMessages, kLessonMessageChars, false), block);
}

std::optional<DistilledCompaction> read_distilled_compaction(std::string_view reply) {
  auto value = parse_reply_object(reply);
  if (!value) return std::nullopt;
  DistilledCompaction distilled;
  if (value->is_object())
    if (const auto it = value->find("conclusions"); it != value->end() && it->is_string())
      distilled.conclusions = base::trim_unicode_space(it->get_ref<const std::string&>());
  distilled.facts = string_items(*value, "facts");
  distilled.todos = string_items(*value, "todos");
  return distilled;
}

std::optional<std::vector<std::string>> read_lessons(std::string_view reply) {
  auto value = parse_reply_object(reply);
  if (!value) return std::nullopt;
  return string_items(*value, "lessons");
}

void distill_compaction_to_memory(const config::AiConfig& config, std::string_view agent_id,
                                  std::span<const chat::ChatMessage> messages, bool english) {
  if (messages.empty() || !config.enabled) return;
  const std::string transcript = transcript_of(messages, kDistillMessages, kDistillMessageChars, true);
  if (base::trim_unicode_space(transcript).empty()) return;
  const auto reply =
      ask_summary_profile(config, distill_prompt_of(transcript, english), "memory.extract", "提取失败: {}");
  if (!reply) return;
  const auto distilled = read_distilled_compaction(*reply);
  if (!distilled || distilled->empty()) return;
  const auto backend = open_memory_backend_from_config(config);
  if (!backend) return;

  const std::string_view scope = note_scope(config);
  std::string detail = distilled->conclusions;
  if (!distilled->todos.empty()) {
    detail += english ? "\n\n## Open todos\n" : "\n\n## 未完成待办\n";
    for (const std::string& todo : distilled->todos) detail += fmt::format("- {}\n", todo);
  }
  if (auto added = memory_add_note(*backend, "fact", english ? "Topic compression summary" : "话题压缩摘要", detail,
                                   agent_id, kFactImportance, config.project_root, scope);
      !added)
    log::warn("memory.extract", fmt::format("结论写入失败: {}", added.error().message));
  for (std::size_t i = 0; i < distilled->facts.size() && i < kDistillFacts; ++i) {
    const std::string_view fact = base::trim_unicode_space(distilled->facts[i]);
    if (auto added = memory_add_note(*backend, "fact", fact, "", agent_id, kFactImportance, config.project_root, scope);
        !added)
      log::warn("memory.extract", fmt::format("关键事实写入失败: {}", added.error().message));
  }
  log::info("memory.extract", "LLM 提取式压缩完成：结论+事实已沉淀入记忆库");
}

void extract_lessons_to_notes(const config::AiConfig& config, std::string_view agent_id,
                              std::span<const std::string> corrections,
                              std::span<const chat::ChatMessage> messages, bool english) {
  if (corrections.empty()) return;
  const auto reply = ask_summary_profile(config, lesson_prompt(corrections, messages, english), "memory.lesson",
                                         "教训提炼失败: {}");
  if (!reply || reply->empty()) return;
  const auto lessons = read_lessons(*reply);
  if (!lessons || lessons->empty()) return;
  const auto backend = open_memory_backend_from_config(config);
  if (!backend) return;
  const std::size_t tried = std::min(lessons->size(), kLessons);
  for (std::size_t i = 0; i < tried; ++i) {
    const std::string_view lesson = base::trim_unicode_space((*lessons)[i]);
    if (auto added = memory_add_note(*backend, "lesson", lesson, "", agent_id, kLessonImportance,
                                     config.project_root, note_scope(config));
        !added)
      log::warn("memory.lesson", fmt::format("教训写入失败: {}", added.error().message));
  }
  log::info("memory.lesson", fmt::format("纠错沉淀：{} 条教训已写入记忆库", tried));
}

}  // namespace zelt::memory
