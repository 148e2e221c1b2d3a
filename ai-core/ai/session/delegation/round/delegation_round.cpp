#include "ai/session/delegation/round/delegation_round.hpp"

#include <fmt/format.h>

#include "ai/session/delegation/context_budget.hpp"
#include "ai/session/delegation/end.hpp"
#include "ai/session/delegation/guard.hpp"
#include "ai/session/delegation/paused_scenes.hpp"
#include "ai/session/delegation/round/final_answer.hpp"
#include "ai/session/delegation/round/tool_calls.hpp"
#include "ai/session/delegation_checkpoint.hpp"
#include "ai/session/reply_usage.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/session_usage.hpp"
#include "ai/session/workflow_sync.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "log/log.hpp"

namespace zelt::delegation {
namespace {

constexpr std::string_view kDelegationRoundLog = "ai.delegation";

thread_local bool t_names_as_given = false;

std::uint8_t context_percent(const ActiveDelegation& delegation) {
  return delegation.max_context_pct == 0 ? 90 : delegation.max_context_pct;
}

// Pauses, before any request goes out, every delegation whose next request would exceed its
// share of the smallest context window, and drops its item.
void pause_oversized(session::Session& session, std::vector<RoundItem>& items) {
  std::vector<std::string> noted;
  for (const auto& item : items) {
    if (item.messages->empty()) continue;
    const auto found = session.active_delegations.find(item.key);
    if (found == session.active_delegations.end()) continue;
    const std::uint8_t percent = context_percent(found->second);
    const auto usage = delegated_context_usage(session, item.agent_id, item.allowed_tools, item.system_prompt,
                                               *item.messages, percent);
    if (usage.limit == 0 || usage.estimate <= usage.limit) continue;
    log::warn("ai.delegation.context",
              fmt::format("委派 {} 请求估算 {} tokens，超过本次上限 {}（{}%）——保存检查点并暂停", item.key,
                          usage.estimate, usage.limit, percent));
    noted.push_back(item.key);
  }
  for (const auto& key : noted) session::save_delegation_checkpoint(session, key);
  std::erase_if(items, [&](const RoundItem& item) { return std::ranges::find(noted, item.key) != noted.end(); });
}

// Takes the record out of the table and ends its attempt; nothing when it has left the table.
void finish(session::Session& session, std::string_view key, DelegationEnd end, std::string_view detail,
            std::string_view title) {
  const auto found = session.active_delegations.find(std::string(key));
  if (found == session.active_delegations.end()) return;
  ActiveDelegation entry = std::move(found->second);
  session.active_delegations.erase(found);
  finish_delegation_attempt(session, entry, end, detail, title);
}

// The reply's usage for the parent session, priced with the session's own model, and in a
// project for an organisation: always when the delegation belongs to one, else only when tokens
// or money were spent and the session's own agent holds a role in one.
void record_usage(session::Session& session, const ActiveDelegation* record, const provider::TokenUsage& usage) {
  const double cost = session::add_usage_to_session_ledger(session, usage, session::session_model_pricing(session));
  if (!session.config.project_root) return;
  auto& services = session::services_of(session);
  const bool has_org =
      (record && record->org_id) ||
      ((usage.total_tokens != 0 || cost > 0.0) &&
       services.find_orgs_of_agent(session, *session.config.project_root, session.agent_id).has_value());
  if (!has_org) return;
  auto recorded = services.record_org_usage(
      session, record && record->org_id ? std::optional<std::string_view>(*record->org_id) : std::nullopt,
      usage.total_tokens, cost);
  if (!recorded) log::warn("ai.org", fmt::format("记录委派 org 用量失败: {}", recorded.error().message));
}

void handle_round_reply(session::Session& session, const tools::ToolContext& turn_context, RoundReply& reply) {
  const std::string& key = reply.key;
  auto found = session.active_delegations.find(key);
  const bool present = found != session.active_delegations.end();
  const std::string agent_id = present ? found->second.agent_id : key;
  const std::string agent_name = present ? found->second.agent_name : key;

  if (const auto* error = std::get_if<std::string>(&reply.outcome)) {
    log::warn(kDelegationRoundLog, fmt::format("委派 {} 出错: {}", agent_id, *error));
    if (!present) return;
    if (stop_requested(*found->second.control))
      finish(session, key, DelegationEnd::Aborted, "委派已被用户中止。", fmt::format("委派 {} 已中止", agent_id));
    else
      finish(session, key, DelegationEnd::Failed, fmt::format("委派失败: {}", *error),
             fmt::format("委派 {} 失败", agent_id));
    return;
  }
  auto& answer = std::get<RoundModelReply>(reply.outcome);
  record_usage(session, present ? &found->second : nullptr, answer.usage);

  // Looked up again: the services that took the usage had the session as well.
  found = session.active_delegations.find(key);
  if (found == session.active_delegations.end()) return;
  ActiveDelegation& delegation = found->second;
  delegation.answered = true;
  delegation.last_api_id = answer.api_id;
  delegation.last_model.reset();
  for (const auto& profile : session.config.api_profiles)
    if (profile.id == answer.api_id) {
      delegation.last_model = profile.model;
      break;
    }

  const bool stopped = stop_requested(*delegation.control);
  const std::string_view text = answer.text ? base::trim_unicode_space(*answer.text) : std::string_view();
  if (!text.empty() && std::exchange(delegation.user_message_forwarded, false)) {
    // The sub-agent's direct answer to the message the user sent it.
    chat::UiMessage shown;
    shown.msg_id = base::uuid_v4();
    shown.role = chat::UiRole::Assistant;
    shown.text = std::string(text);
    shown.tokens = 0;
    shown.agent_id = delegation.agent_id;
    session.mutable_ui_messages().push_back(std::move(shown));
  }
  if (stopped) {
    finish(session, key, DelegationEnd::Aborted, "⏹ 委派已被用户中断", "委派已中断");
    return;
  }
  if (answer.tool_calls.empty()) {
    handle_subagent_final_answer(session, key, answer);
    return;
  }
  handle_subagent_tool_calls(session, turn_context, key, agent_id, agent_name, answer);
}

}  // namespace

bool tool_names_taken_as_given() { return t_names_as_given; }

ToolNamesAsGiven::ToolNamesAsGiven() : previous_(std::exchange(t_names_as_given, true)) {}

ToolNamesAsGiven::~ToolNamesAsGiven() { t_names_as_given = previous_; }

void run_delegation_round(session::Session& session, const tools::ToolContext& turn_context,
                          const RoundWaitHost& host, const RoundRequestOptions& options) {
  const ToolNamesAsGiven names_as_given;
  drain_delegation_control_queue(session);
  if (session.active_delegations.empty()) return;

  if (session.config.memory.enabled)
    for (auto& [key, delegation] : session.active_delegations) compact_delegated_context(session, delegation);

  std::vector<RoundItem> items;
  items.reserve(session.active_delegations.size());
  for (const auto& [key, delegation] : session.active_delegations)
    items.push_back(prepare_delegation_round_job(session, key, delegation));
  pause_oversized(session, items);

  const config::AiConfig settings = session.config;
  log::info(kDelegationRoundLog, fmt::format("并行执行 {} 个委派", items.size()));

  auto& registry = *session.delegation_registry;
  for (const auto& [key, delegation] : session.active_delegations) {
    set_delegation_registry_state(registry, key, board_update::Thinking{}, delegation.tool_rounds, "开始执行委派任务");
    update_delegation_board_task(session, key, board_update::Thinking{std::string("🧠 执行中")});
    tasks::registry_set_activity(registry, key, "");
    tasks::registry_set_tool_counts(registry, key, delegation.total_tool_calls, delegation.max_tool_calls);
  }

  std::vector<SharedControlBlock> controls;
  controls.reserve(items.size());
  for (const auto& item : items) controls.push_back(item.control);
  auto replies = run_round_requests(std::move(items), settings, controls, host, options);
  for (auto& reply : replies) handle_round_reply(session, turn_context, reply);

  session::sync_workflow_state(session);
}

}  // namespace zelt::delegation
