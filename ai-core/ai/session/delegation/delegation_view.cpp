#include "ai/session/delegation/delegation_view.hpp"

#include <algorithm>
#include <map>
#include <span>

#include "ai/session/session.hpp"
#include "base/text_case.hpp"
#include "base/text_ellipsis.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::delegation {
namespace {

constexpr std::size_t kRecentMessages = 40;
constexpr std::size_t kToolCallMessages = 48;
constexpr std::size_t kShownToolCalls = 8;
constexpr std::size_t kSummaryChars = 120;
constexpr std::size_t kResultHeadChars = 240;

std::span<const chat::ChatMessage> last_messages(const session::History& messages, std::size_t n) {
  const std::size_t from = messages.size() > n ? messages.size() - n : 0;
  return std::span<const chat::ChatMessage>(messages).subspan(from);
}

std::string_view text_of(const chat::ChatMessage& message) {
  const std::string* text = message.content_text();
  return text ? std::string_view(*text) : std::string_view();
}

std::string one_line_arguments(std::string_view arguments) {
  std::string line(arguments);
  std::ranges::replace(line, '\r', ' ');
  std::ranges::replace(line, '\n', ' ');
  return base::truncate_with_ellipsis(line, kSummaryChars);
}

// A result that reports a refusal, an error or a failure.
bool result_failed(std::string_view head) {
  return head.starts_with("__") || head.starts_with("❌") ||
         base::ascii_lower(head).find("error") != std::string::npos ||
         head.find("失败") != std::string_view::npos || head.find("拒绝") != std::string_view::npos;
}

std::string first_filled_line(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (!base::is_unicode_blank(line)) return base::truncate_with_ellipsis(line, kSummaryChars);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return {};
}

std::vector<ToolCallView> tool_call_views(const session::History& messages) {
  std::vector<ToolCallView> views;
  std::map<std::string, std::size_t, std::less<>> by_id;
  for (const chat::ChatMessage& message : last_messages(messages, kToolCallMessages)) {
    if (message.role == "assistant" && message.tool_calls) {
      for (const chat::ToolCall& call : *message.tool_calls) {
        by_id[call.id] = views.size();
        views.push_back({call.id, call.function.name, one_line_arguments(call.function.arguments),
                         ToolCallStatus::Open});
      }
      continue;
    }
    if (message.role != "tool" || !message.tool_call_id || by_id.empty()) continue;
    const auto found = by_id.find(*message.tool_call_id);
    if (found == by_id.end()) continue;
    const std::string_view head = base::prefix_chars(text_of(message), kResultHeadChars);
    ToolCallView& view = views[found->second];
    view.summary = first_filled_line(head);
    view.status = result_failed(head) ? ToolCallStatus::Failed : ToolCallStatus::Succeeded;
  }
  if (views.size() > kShownToolCalls) views.erase(views.begin(), views.end() - kShownToolCalls);
  return views;
}

}  // namespace

std::optional<DelegationView> build_delegation_view(const session::Session& session, std::string_view key) {
  const auto found = session.active_delegations.find(std::string(key));
  if (found == session.active_delegations.end()) return std::nullopt;
  const ActiveDelegation& run = found->second;
  const session::History& messages = run.messages();

  DelegationView view;
  view.key = std::string(key);
  for (const chat::ChatMessage& message : last_messages(messages, kRecentMessages)) {
    const std::string_view text = text_of(message);
    const bool said = !base::is_unicode_blank(text);
    const bool thought = message.reasoning_content && !base::is_unicode_blank(*message.reasoning_content);
    if (!said && !thought) continue;
    view.recent.push_back({message.role, std::string(text),
                           thought ? message.reasoning_content : std::optional<std::string>()});
    if (said && message.role == "assistant") view.last_reply = std::string(text);
  }
  view.tool_calls = tool_call_views(messages);
  view.model = run.last_model;
  return view;
}

}  // namespace zelt::delegation
