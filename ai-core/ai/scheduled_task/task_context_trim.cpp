#include "ai/scheduled_task/task_context_trim.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/session/history_sanitizer.hpp"
#include "ai/session/message_text.hpp"
#include "ai/session/session.hpp"
#include "base/text_truncate.hpp"

namespace zelt::scheduled_task {

namespace {

constexpr std::uint64_t kCutAtChars = 90'000;
constexpr std::size_t kKeptMessages = 24;
constexpr std::size_t kKeptMessagesForced = 16;
constexpr std::size_t kSmallestCutHistory = 7;

// The tool result's text when it is longer than it may stay, else none.
std::optional<std::string> overlong_tool_text(const chat::ChatMessage& message) {
  if (message.role != "tool" || !message.content) return std::nullopt;
  std::string text = message.content->is_string() ? message.content->get<std::string>() : message.content->dump();
  if (base::count_chars(text) <= kKeptToolResultChars) return std::nullopt;
  return text;
}

void cut_long_tool_results(session::Session& session) {
  for (std::size_t i = 0; i < session.history().size(); ++i) {
    auto text = overlong_tool_text(session.history()[i]);
    if (!text) continue;
    // Only a change takes the history over from a holder that shares it.
    session.mutable_history()[i].content =
        std::string(base::prefix_chars(*text, kKeptToolResultChars)) + std::string(kToolResultCutNote);
  }
}

}  // namespace

void trim_task_context(session::Session& session, TrimForce force) {
  cut_long_tool_results(session);
  const session::History& history = session.history();
  std::size_t keep = kKeptMessagesForced;
  if (force == TrimForce::IfLarge) {
    if (session::messages_char_count(history) < kCutAtChars) return;
    keep = kKeptMessages;
  }
  if (history.size() < kSmallestCutHistory) return;
  const std::size_t proposed = history.size() > keep ? history.size() - keep : 0;
  const std::size_t cut = session::user_turn_cut_index(history, proposed);
  session::History rebuilt;
  rebuilt.reserve(history.size() - cut + 2);
  if (cut > 0) rebuilt.push_back(history.front());
  rebuilt.push_back(chat::text_message("user", std::string(kMovedOutNote)));
  rebuilt.insert(rebuilt.end(), history.begin() + static_cast<std::ptrdiff_t>(cut), history.end());
  session::sanitize_history(rebuilt);
  // A new list of its own: a holder of the old one keeps it unchanged.
  session.conversation.api_messages = std::make_shared<session::History>(std::move(rebuilt));
}

}  // namespace zelt::scheduled_task
