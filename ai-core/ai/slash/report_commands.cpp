#include "ai/slash/report_commands.hpp"

#include <vector>

#include <fmt/format.h>

#include "ai/config/folder_authorisation.hpp"
#include "ai/provider/routing/turn_routing.hpp"
#include "ai/session/hot_reload.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/slash/conversation_commands.hpp"
#include "ai/slash/permission_commands.hpp"
#include "ai/slash/slash_listings.hpp"
#include "i18n/localisation.hpp"

namespace zelt::slash {

namespace {

constexpr std::string_view kBudgetWords[] = {"正常", "接近上限", "已超限"};

std::optional<std::string> workspace_root_text(const session::Session& session) {
  const auto root = config::resolve_workspace_root(session.config);
  if (!root) return std::nullopt;
  return root->string();
}

// The escalation "/cost" shows: the conversation's latest, else the session's current one.
std::optional<provider::EscalationRecord> shown_escalation(const session::Session& session) {
  if (!session.conversation.escalation_history.empty()) return session.conversation.escalation_history.back();
  return session.routing.last_escalation;
}

}  // namespace

int task_budget_level(double cost_usd, double usd_budget, std::uint64_t tokens, std::uint64_t token_budget) {
  const bool usd = usd_budget > 0.0;
  const bool tok = token_budget > 0;
  const std::uint64_t token_near = token_budget * 8 / 10;
  if (!usd && tok) return tokens > token_budget ? 2 : tokens >= token_near ? 1 : 0;
  if (usd && tok) {
    if (cost_usd > usd_budget || tokens > token_budget) return 2;
    return cost_usd < 0.8 * usd_budget && tokens < token_near ? 0 : 1;
  }
  if (usd) return cost_usd > usd_budget ? 2 : cost_usd < 0.8 * usd_budget ? 0 : 1;
  return 0;
}

std::string report_command(session::Session& session, const cmd::Status&, std::optional<std::string_view>,
                           SlashServices& services) {
  using namespace i18n::msg;
  const i18n::LanguageTag locale = i18n::current_locale();
  auto line = [&](std::string_view id, std::string_view name, std::string_view value) {
    return i18n::translate_key_with_args(locale, id, {{name, value}});
  };
  auto word = [&](std::string_view id) { return i18n::translate_key_with_args(locale, id, {}); };

  const std::string name = agent_display_name(session, services);
  std::vector<std::string> lines;
  lines.push_back(i18n::translate_key_with_args(locale, kCommonCoreStatusAgentLine,
                                                {{"name", name}, {"id", session.agent_id}}));
  lines.push_back(line(kCommonCoreStatusTopicLine, "topic", session.conversation_id));
  lines.push_back(line(kCommonCoreStatusTurnLine, "turn", std::to_string(session.conversation.turn_count)));
  // A plan that still waits for review is shown as such even when it was approved before.
  const std::string plan = session.plan_pending    ? word(kCommonCoreStatusPlanPending)
                           : session.plan_approved ? word(kCommonCoreStatusPlanApproved)
                                                   : std::string("—");
  lines.push_back(line(kCommonCoreStatusPlanLine, "state", plan));
  lines.push_back(line(kCommonCoreStatusPlanModeLine, "state",
                       word(effective_plan_mode(session) ? kCommonCoreStatusOn : kCommonCoreStatusOff)));
  lines.push_back(line(kCommonCoreStatusPendingToolsLine, "count", std::to_string(session.pending_tool_calls.size())));
  const bool memory = session.config.memory.enabled;
  lines.push_back(line(kCommonCoreStatusMemoryLine, "enabled", memory ? "true" : "false"));
  if (memory)
    lines.push_back(line(kCommonCoreStatusContextCharsLine, "chars", std::to_string(messages_char_count(session.history()))));
  return fmt::format("{}", fmt::join(lines, "\n"));
}

std::string report_command(session::Session& session, const cmd::Cost&, std::optional<std::string_view> source,
                           SlashServices&) {
  const auto& ledger = session.usage.ledger;
  const double cost = ledger.estimated_cost_usd;
  const std::uint64_t tokens = ledger.session.total_tokens;
  const auto& routing = session.config.task.model_routing;
  auto& services = session::services_of(session);

  std::string out = source || session.remote_session ? "💰 成本状态（远程只读）\n" : "💰 成本状态\n";
  out += fmt::format("本会话：{} tokens · ${:.4f}（日 {} / 月 {}）\n", tokens, cost, ledger.daily.total_tokens,
                     ledger.monthly.total_tokens);
  out += fmt::format("上一轮：输入 {} / 输出 {} tokens · ${:.4f}\n", session.turn_usage.prompt_tokens,
                     session.turn_usage.completion_tokens, session.turn_usage.estimated_cost_usd);
  if (routing.task_budget_tokens == 0 && !(routing.task_budget_usd > 0.0)) {
    out += "任务预算：未设上限（task_budget_usd / task_budget_tokens = 0）\n";
  } else {
    const int level = task_budget_level(cost, routing.task_budget_usd, tokens, routing.task_budget_tokens);
    out += fmt::format("任务预算：${:.4f}/{:.4f} · {} / {} tokens · {}\n", cost, routing.task_budget_usd, tokens,
                       routing.task_budget_tokens, kBudgetWords[level]);
  }
  if (const auto route = services.turn_model_route(session))
    out += fmt::format("本轮模型：{}（{} · {}）\n", route->model, route->profile, route->source);
  if (routing.auto_effort && session.routing.effort_level)
    out += fmt::format("自动 effort：{}\n", provider::effort_name(*session.routing.effort_level));
  if (const auto escalation = shown_escalation(session)) {
    const std::string to = escalation->to_profile ? *escalation->to_profile
                           : escalation->to_effort ? *escalation->to_effort
                                                   : std::string("已升级");
    out += fmt::format("失败升级：{} → {}（{}）\n", escalation->from_profile.value_or("默认档案"), to, escalation->reason);
    if (escalation->from_effort && escalation->to_effort)
      out += fmt::format("升级 effort：{} → {}\n", *escalation->from_effort, *escalation->to_effort);
  }
  if (const auto input = services.turn_routing_input(session))
    out += fmt::format("路由输入：{} · 估算 {} tokens\n", input->text, input->estimated_tokens);
  return out;
}

std::string report_command(session::Session& session, const cmd::Mcp& command, std::optional<std::string_view>,
                           SlashServices& services) {
  const auto root = workspace_root_text(session);
  if (command.action == McpAction::List) return services.mcp_pool_status_text(session, root);
  auto reloaded = services.resolve_agent_mcp_servers(session, root);
  if (!reloaded) return fmt::format("重载失败: {}", reloaded.error().message);
  return std::move(*reloaded);
}

std::string report_command(session::Session& session, const cmd::Config&, std::optional<std::string_view>,
                           SlashServices&) {
  return session::hot_reload_config(session, session.config.project_root);
}

}  // namespace zelt::slash
