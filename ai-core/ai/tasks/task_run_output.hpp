// The text a finished run reports: a reply that says nothing (a placeholder) gives way to the
// run's newest assistant text that says something. Pure; any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zelt::chat {
struct ChatMessage;
}

namespace zelt::tasks {

// Trimmed empty, "✓ 完成", "（无回复）", or ending with "项操作待确认" or " action(s) pending
// confirmation".
bool is_placeholder_output(std::string_view text);

// `final_text` unless it is a placeholder; then the trimmed text of the newest assistant message
// whose content is a text that is no placeholder; `final_text` when there is none.
std::string substantive_run_output(std::span<const chat::ChatMessage> conversation, std::string_view final_text);

}  // namespace zelt::tasks
