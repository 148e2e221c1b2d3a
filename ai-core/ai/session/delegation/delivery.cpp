#include "ai/session/delegation/delivery.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/session/delegation/delegation_record.hpp"
#include "ai/session/delegation/reports.hpp"
#include "ai/session/session.hpp"
#include "ai/session/turn_tracking.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::delegation {

namespace {

constexpr std::string_view kDeliveryLog = "ai.delegation";

std::int64_t now_secs(const base::WallClock& clock) { return static_cast<std::int64_t>(base::unix_secs_at(clock())); }

// The write into the parent's tool message that answers the delegation's call.
bool write_into_parent_tool_message(session::Session& session, const std::optional<std::string>& parent_call_id,
                                    std::string_view body, Acknowledgement acknowledgement = Acknowledgement::Keep) {
  const std::optional<std::string_view> call_id =
      parent_call_id ? std::optional<std::string_view>(*parent_call_id) : std::nullopt;
  return deliver_to_tool_message(session.mutable_history(), call_id, body, acknowledgement);
}

std::uint64_t backoff_secs(std::uint32_t attempts) {
  return std::min<std::uint64_t>(std::uint64_t{1} << std::min<std::uint32_t>(attempts, 6), 60);
}

bool is_failed_body(std::string_view body) { return base::trim_unicode_space_start(body).starts_with("❌"); }

}  // namespace

void inject_delegation_note(session::Session& session, std::string_view agent_name, std::string_view body) {
  session.mutable_history().push_back(chat::text_message(
      "user", fmt::format("（系统：Agent「{}」委派任务已完成。请综合以下结果继续回答用户，勿重复委派同一任务。）\n\n{}",
                          agent_name, body)));
  log::info(kDeliveryLog, fmt::format("已注入委派结果到主 Agent 上下文 (agent={})", agent_name));
}

void deliver_delegation_result(session::Session& session, std::string_view agent_id, std::string_view agent_name,
                               const std::optional<std::string>& parent_call_id, std::string_view body,
                               const base::WallClock& clock, Acknowledgement acknowledgement) {
  if (write_into_parent_tool_message(session, parent_call_id, body, acknowledgement)) {
    log::info(kDeliveryLog, fmt::format("已回注主 Agent tool 回复 (call_id={}, agent={})", parent_call_id.value_or(""),
                                agent_name));
    return;
  }
  if (!parent_call_id) {
    inject_delegation_note(session, agent_name, body);
    return;
  }
  const std::int64_t now = now_secs(clock);
  session.pending_delegation_deliveries.push_back(PendingDelegationDelivery{
      std::string(agent_id), std::string(agent_name), parent_call_id, std::string(body), 0, now, now});
  log::warn(kDeliveryLog, fmt::format("未找到委派父 tool 消息 call_id={}，已入队重试 (agent={})", *parent_call_id, agent_name));
}

std::size_t inject_delegation_results(session::Session& session, const base::WallClock& clock) {
  if (session.pending_delegation_deliveries.empty()) return 0;
  auto queue = std::exchange(session.pending_delegation_deliveries, {});
  const std::int64_t now = now_secs(clock);
  std::vector<PendingDelegationDelivery> kept;
  std::size_t delivered = 0;
  bool failed_arrived = false;
  for (auto& item : queue) {
    if (now < item.next_retry_at_secs) {
      kept.push_back(std::move(item));
      continue;
    }
    if (!write_into_parent_tool_message(session, item.parent_call_id, item.body)) {
      const std::uint64_t age = now > item.created_at_secs ? static_cast<std::uint64_t>(now - item.created_at_secs) : 0;
      if (age < kDeliveryGiveUpSecs && item.attempts < kMaxDeliveryAttempts) {
        ++item.attempts;
        item.next_retry_at_secs = now + static_cast<std::int64_t>(backoff_secs(item.attempts));
        kept.push_back(std::move(item));
        continue;
      }
      // The tool message is given up on: the result arrives as a note instead.
      inject_delegation_note(session, item.agent_name, item.body);
    }
    ++delivered;
    failed_arrived = failed_arrived || is_failed_body(item.body);
  }
  session.pending_delegation_deliveries = std::move(kept);
  if (delivered > 0 && session.active_delegations.empty()) {
    session.delegation_results_ready = true;
    if (failed_arrived) session.delegation_any_failed = true;
  }
  return delivered;
}

namespace {

// The active delegation by `key`, else the first whose messages carry a call with `call_id`.
std::pair<const std::string, ActiveDelegation>* find_delegation_of_call(session::Session& session,
                                                                         const std::optional<std::string_view>& key,
                                                                         std::string_view call_id) {
  auto& table = session.active_delegations;
  if (key) {
    if (auto found = table.find(std::string(*key)); found != table.end()) return &*found;
  }
  for (auto& item : table) {
    for (const auto& message : item.second.messages()) {
      if (!message.tool_calls) continue;
      for (const auto& call : *message.tool_calls)
        if (call.id == call_id) return &item;
    }
  }
  return nullptr;
}

// The parsed arguments of the newest assistant call `call_id` in `messages`.
std::optional<nlohmann::json> call_arguments(const session::History& messages, std::string_view call_id) {
  for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
    if (message->role != "assistant" || !message->tool_calls) continue;
    for (const auto& call : *message->tool_calls) {
      if (call.id != call_id) continue;
      auto parsed = nlohmann::json::parse(call.function.arguments, nullptr, false);
      if (parsed.is_discarded()) return std::nullopt;
      return parsed;
    }
  }
  return std::nullopt;
}

bool records_targets(std::string_view content) {
  return !content.starts_with("__") && !content.starts_with("❌") && !content.starts_with("工具执行失败");
}

}  // namespace

void handle_delegation_tool_result(session::Session& session, const std::optional<std::string_view>& key,
                                   std::string_view call_id, std::string_view tool, std::string_view content) {
  auto* found = find_delegation_of_call(session, key, call_id);
  if (found == nullptr) {
    log::warn(kDeliveryLog, fmt::format("handle_delegation_tool_result: 未找到 call_id={} 对应的委派", call_id));
    return;
  }
  auto& [delegation_key, delegation] = *found;
  if (auto args = call_arguments(delegation.messages(), call_id); args && records_targets(content))
    session::track_tool_call_targets(session, tool, *args);
  chat::ChatMessage message = chat::text_message("tool", std::string(content));
  message.tool_call_id = std::string(call_id);
  message.name = std::string(tool);
  delegation.mutable_messages().push_back(std::move(message));
  log::info(kDeliveryLog, fmt::format("工具结果已注入委派 {}: {}", delegation_key, tool));
}

}  // namespace zelt::delegation
