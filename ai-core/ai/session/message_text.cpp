#include "ai/session/message_text.hpp"

#include <algorithm>
#include <array>

#include "base/text_truncate.hpp"
#include "memory/context/runtime_context_markers.hpp"

namespace zelt::session {

bool is_system_injected_text(std::string_view text) {
  static constexpr std::array<std::string_view, 7> kMarks{
      "系统提示", "系统指令", "（用户纠偏 · 当前任务进行中）", "（系统：较早的工具调用结果已移出",
      "（此前对话已压缩为以下摘要", "（系统：为腾出上下文", "(System: to free context"};
  // The user's own words only: a runtime context appended to them is no note.
  text = context::strip_runtime_context(text);
  // Notes start with their mark, possibly after an opening bracket or white space.
  auto trimmed = text.substr(std::min(text.find_first_not_of(" \t\r\n"), text.size()));
  for (auto mark : kMarks) {
    if (trimmed.starts_with(mark)) return true;
    if (trimmed.starts_with("（") && trimmed.substr(std::string_view("（").size()).starts_with(mark)) return true;
    if (trimmed.starts_with("[") && trimmed.substr(1).starts_with(mark)) return true;
    if (trimmed.starts_with("【") && trimmed.substr(std::string_view("【").size()).starts_with(mark)) return true;
  }
  return false;
}

std::optional<std::string> last_user_text(std::span<const chat::ChatMessage> messages) {
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (it->role != "user") continue;
    auto text = message_plain_text(*it);
    if (text.empty() || is_system_injected_text(text)) continue;
    return text;
  }
  return std::nullopt;
}

std::size_t user_turn_cut_index(std::span<const chat::ChatMessage> messages, std::size_t start) {
  if (start >= messages.size()) return start;
  const auto genuine = [](const chat::ChatMessage& m) {
    const std::string* text = m.content_text();
    return m.role == "user" && (text == nullptr || !is_system_injected_text(*text));
  };
  std::size_t first = start;
  for (std::size_t i = start; i < messages.size(); ++i) {
    if (genuine(messages[i])) {
      first = i;
      break;
    }
  }
  for (std::size_t i = messages.size(); i-- > 0;) {
    if (genuine(messages[i])) return std::min(first, i);
  }
  return first;
}

std::uint64_t messages_char_count(std::span<const chat::ChatMessage> messages) {
  std::uint64_t total = 0;
  for (const auto& m : messages)
    if (const std::string* text = m.content_text()) total += base::count_chars(*text);
  return total;
}

}  // namespace zelt::session
