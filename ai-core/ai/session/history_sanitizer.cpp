#include "ai/session/history_sanitizer.hpp"

#include "memory/context/message_turns.hpp"

#include <iterator>
#include <string>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/provider/provider_services.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

using chat::ChatMessage;
using chat::ToolCall;

constexpr std::string_view kHistorySanitizerLog = "ai.session";

bool is_tool(const ChatMessage& m) { return m.role == "tool"; }
bool is_assistant(const ChatMessage& m) { return m.role == "assistant"; }

// The call id of a tool message, empty when it has none.
std::string_view call_id_of(const ChatMessage& m) {
  return m.tool_call_id ? std::string_view(*m.tool_call_id) : std::string_view();
}

bool calls(const ChatMessage& m, std::string_view id) {
  if (!is_assistant(m) || !m.tool_calls) return false;
  for (const ToolCall& c : *m.tool_calls)
    if (c.id == id) return true;
  return false;
}

bool dropped_signature(const std::optional<std::string>& signature) {
  if (!signature) return false;
  const std::string_view trimmed = base::trim_unicode_space(*signature);
  return trimmed.empty() || trimmed == kPlaceholderThoughtSignature;
}

// The nearest message before `at` that calls `id`.
std::optional<std::size_t> caller_before(const History& messages, std::size_t at, std::string_view id) {
  for (std::size_t a = at; a-- > 0;)
    if (calls(messages[a], id)) return a;
  return std::nullopt;
}

void give_orphans_a_caller(History& messages) {
  std::unordered_set<std::string> answered;
  for (const ChatMessage& m : messages)
    if (is_assistant(m) && m.tool_calls)
      for (const ToolCall& c : *m.tool_calls) answered.insert(c.id);
  const auto orphan = [&](const ChatMessage& m) {
    return is_tool(m) && !call_id_of(m).empty() && !answered.contains(std::string(call_id_of(m)));
  };
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (!orphan(messages[i])) continue;
    std::size_t end = i;
    while (end < messages.size() && orphan(messages[end])) ++end;
    std::vector<ToolCall> made;
    std::vector<std::string> names;
    for (std::size_t j = i; j < end; ++j) {
      const ChatMessage& m = messages[j];
      ToolCall call;
      call.id = *m.tool_call_id;
      call.function.name = m.name && !base::trim_unicode_space(*m.name).empty() ? *m.name : "unknown_tool";
      call.function.arguments = "{}";
      names.push_back(call.function.name);
      made.push_back(std::move(call));
    }
    for (const ToolCall& c : made) answered.insert(c.id);
    ChatMessage caller = chat::text_message("assistant", std::string(kHistoryRepairNote));
    caller.tool_calls = std::move(made);
    log::warn(kHistorySanitizerLog, fmt::format("修补 {} 条孤儿 tool 结果：补合成 assistant（工具 {}）——它们原本失去配对、内容会被删掉",
                                   end - i, fmt::join(names, "、")));
    messages.insert(messages.begin() + static_cast<std::ptrdiff_t>(i), std::move(caller));
    i = end;  // the run now ends one further on; the loop steps past it
  }
}

struct Placement {
  std::size_t removed = 0;
  std::size_t moved = 0;
};

Placement place_results(History& messages) {
  Placement counts;
  std::size_t i = 0;
  while (i < messages.size()) {
    if (!is_tool(messages[i])) {
      ++i;
      continue;
    }
    const std::string id(call_id_of(messages[i]));
    if (id.empty()) {
      log::warn(kHistorySanitizerLog, "移除无 call_id 的 tool 消息");
      messages.erase(messages.begin() + static_cast<std::ptrdiff_t>(i));
      ++counts.removed;
      continue;
    }
    const auto a = caller_before(messages, i, id);
    if (!a) {
      log::warn(kHistorySanitizerLog,
                fmt::format("移除孤立 tool (call_id={})：其 assistant 不在历史里，这批工具结果的内容将从上下文消失", id));
      messages.erase(messages.begin() + static_cast<std::ptrdiff_t>(i));
      ++counts.removed;
      continue;
    }
    bool in_place = true;
    for (std::size_t j = *a + 1; j < i; ++j) in_place = in_place && is_tool(messages[j]);
    if (!in_place) {
      ChatMessage result = std::move(messages[i]);
      messages.erase(messages.begin() + static_cast<std::ptrdiff_t>(i));
      std::size_t end = *a + 1;
      while (end < messages.size() && is_tool(messages[end])) ++end;
      messages.insert(messages.begin() + static_cast<std::ptrdiff_t>(end), std::move(result));
      log::warn(kHistorySanitizerLog, fmt::format("把位置非法的 tool 搬回其 assistant 之后 (call_id={})", id));
      ++counts.moved;
    }
    ++i;
  }
  return counts;
}

void drop_unanswered_calls(History& messages) {
  std::size_t a = 0;
  while (a < messages.size()) {
    ChatMessage& m = messages[a];
    if (!is_assistant(m) || !m.has_tool_calls()) {
      ++a;
      continue;
    }
    std::unordered_set<std::string_view> results;
    for (std::size_t j = a + 1; j < messages.size() && is_tool(messages[j]); ++j)
      results.insert(call_id_of(messages[j]));
    std::vector<ToolCall> kept;
    for (ToolCall& c : *m.tool_calls)
      if (results.contains(c.id)) kept.push_back(std::move(c));
    if (kept.size() != m.tool_calls->size())
      log::warn(kHistorySanitizerLog, fmt::format("修复 tool_calls: {}→{}", m.tool_calls->size(), kept.size()));
    if (!kept.empty()) {
      m.tool_calls = std::move(kept);
      ++a;
      continue;
    }
    m.tool_calls.reset();
    if (!m.content) {
      log::warn(kHistorySanitizerLog, "移除无效 assistant 消息（无 content 且无 tool_calls）");
      messages.erase(messages.begin() + static_cast<std::ptrdiff_t>(a));
      continue;
    }
    ++a;
  }
}

void drop_bad_signatures(History& messages) {
  for (ChatMessage& m : messages)
    if (m.tool_calls)
      for (ToolCall& c : *m.tool_calls)
        if (dropped_signature(c.function.thought_signature)) c.function.thought_signature.reset();
}

}  // namespace

void sanitize_history(History& messages) {
  give_orphans_a_caller(messages);
  const Placement counts = place_results(messages);
  drop_unanswered_calls(messages);
  if (counts.removed > 0) log::info(kHistorySanitizerLog, fmt::format("sanitize 移除 {} 条非法 tool 消息", counts.removed));
  if (counts.moved > 0)
    log::info(kHistorySanitizerLog, fmt::format("sanitize 搬回 {} 条被打断的 tool 结果（批次连续性已复原）", counts.moved));
  drop_bad_signatures(messages);
}

bool is_well_formed_history(std::span<const ChatMessage> messages) {
  // The caller whose result block is being read (npos: none), and the ids answered in it so far.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t block_owner = kNone;
  std::unordered_set<std::string_view> block_results;
  const auto block_complete = [&] {
    if (block_owner == kNone) return true;
    for (const ToolCall& c : *messages[block_owner].tool_calls)
      if (!block_results.contains(c.id)) return false;
    return true;
  };
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const ChatMessage& m = messages[i];
    if (m.tool_calls)
      for (const ToolCall& c : *m.tool_calls)
        if (dropped_signature(c.function.thought_signature)) return false;
    if (is_tool(m)) {
      const std::string_view id = call_id_of(m);
      if (id.empty() || i == 0) return false;
      // Within a block only tool messages lie between a result and the block's owner, so the
      // nearest earlier caller of the id is in place exactly when it is the owner.
      if (block_owner == kNone || !calls(messages[block_owner], id)) return false;
      block_results.insert(id);
      continue;
    }
    if (!block_complete()) return false;
    block_owner = m.has_tool_calls() ? i : kNone;
    block_results.clear();
  }
  return block_complete();
}

PreparedMessages prepare_request_messages(std::span<const ChatMessage> messages) {
  if (is_well_formed_history(messages)) return PreparedMessages(messages);
  History copy(messages.begin(), messages.end());
  sanitize_history(copy);
  return PreparedMessages(std::move(copy));
}

void keep_last_user_turns(History& messages, std::size_t n,
                          const std::function<bool(std::string_view)>& is_system_injected) {
  if (n == 0) {
    messages.clear();
  } else {
    std::size_t a = context::nth_real_user_from_end(messages, n, is_system_injected);
    if (a > 0 && context::is_plain_assistant_reply(messages[a - 1])) --a;
    if (a > 0) {
      messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(a));
      dedupe_repeated_tool_result(messages);
    }
  }
  sanitize_history(messages);
}

void keep_latest_exchange(History& messages, const std::function<bool(std::string_view)>& is_system_injected) {
  keep_last_user_turns(messages, 1, is_system_injected);
}

void install_history_sanitizer(provider::FailoverServices& failover) {
  provider::ProviderServices services = *provider::provider_services();
  services.sanitize_history = [](History& messages) { sanitize_history(messages); };
  provider::install_provider_services(std::move(services));
  // The failover layer takes an owned list; a well-formed history is copied once here.
  failover.prepare_request_messages = [](std::span<const chat::ChatMessage> messages) {
    return prepare_request_messages(messages).take();
  };
}

}  // namespace zelt::session
