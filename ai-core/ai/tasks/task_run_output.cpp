#include "ai/tasks/task_run_output.hpp"

#include "ai/chat/chat_message.hpp"
#include "base/utf8.hpp"

namespace zelt::tasks {

bool is_placeholder_output(std::string_view text) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  return trimmed.empty() || trimmed == "✓ 完成" || trimmed == "（无回复）" || trimmed.ends_with("项操作待确认") ||
         trimmed.ends_with(" action(s) pending confirmation");
}

std::string substantive_run_output(std::span<const chat::ChatMessage> conversation, std::string_view final_text) {
  if (!is_placeholder_output(final_text)) return std::string(final_text);
  for (auto it = conversation.rbegin(); it != conversation.rend(); ++it) {
    if (it->role != "assistant") continue;
    const std::string* text = it->content_text();
    if (text != nullptr && !is_placeholder_output(*text)) return std::string(base::trim_unicode_space(*text));
  }
  return std::string(final_text);
}

}  // namespace zelt::tasks
