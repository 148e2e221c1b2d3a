#include "ai/session/delegation/advisory.hpp"

#include <cstdint>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "ai/session/delegation/delegation_services.hpp"
#include "ai/session/delegation/limits.hpp"
#include "ai/session/delegation/registration.hpp"
#include "ai/session/session.hpp"
#include "base/utf8.hpp"

namespace zelt::delegation {

namespace {

constexpr std::uint64_t kShortRoundBudget = 8;
constexpr std::size_t kLongTaskChars = 1500;

}  // namespace

std::optional<std::string> delegation_budget_advisory(session::Session& session, std::string_view task,
                                                      const tools::DelegationLimits& budget) {
  const tasks::DelegationBudget effective = merge_delegation_limits(
      {budget.max_rounds, budget.max_calls, std::nullopt}, default_delegation_budget(session.config.task));
  const bool english = session.in_english();
  std::vector<std::string> warnings;
  if (const auto size = delegation_services(session).estimate_tool_calls(task)) {
    const std::uint64_t calls = effective.calls;
    const std::uint64_t threshold = calls > std::numeric_limits<std::uint64_t>::max() / 3
                                        ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                                        : 3 * calls / 2;
    if (size->est_calls > threshold)
      warnings.push_back(
          english ? fmt::format("⚠ Roughly estimated {}-{} tool calls (point {}, confidence {}), clearly over this "
                                "delegation's budget ({}; 1.5× threshold). If it pauses, split it or resume (keeps "
                                "finished work); do not re-delegate the whole task. Use the delegate `budget` field to "
                                "tighten max_calls/max_rounds when needed.",
                                size->interval_low, size->interval_high, size->est_calls, size->confidence, calls)
                  : fmt::format("⚠ 粗略预估 {}–{} 次工具（点估计 {}，置信度 {}），明显超过本次预算 {}（1.5× 阈值）：若子 "
                                "Agent 暂停，优先拆小或 resume（保留已做工作），不要整段重派；必要时在 delegate 的 budget "
                                "里收紧 max_calls/max_rounds。",
                                size->interval_low, size->interval_high, size->est_calls, size->confidence, calls));
  }
  const std::size_t chars = base::count_code_points(task);
  if (budget.max_rounds && *budget.max_rounds < kShortRoundBudget && chars > kLongTaskChars)
    warnings.push_back(english ? fmt::format("⚠ Task text is ~{} chars but the explicit budget is only {} rounds (<8): "
                                             "split it into read+write and test+diagnose phases, or raise max_rounds "
                                             "to ≥16; the current budget may only cover reconnaissance.",
                                             chars, effective.rounds)
                               : fmt::format("⚠ 任务正文约 {} 字，但显式预算只有 {} 轮（<8）：建议按阶段拆成“读+写”和“测试+"
                                             "诊断”两段，或把 max_rounds 提到 ≥16；当前预算可能只够做侦察。",
                                             chars, effective.rounds));
  if (warnings.empty()) return std::nullopt;
  std::string joined = warnings.front();
  for (std::size_t i = 1; i < warnings.size(); ++i) joined += "\n" + warnings[i];
  return joined;
}

std::string register_plain_delegation(session::Session& session, std::string_view agent_id, std::string_view task) {
  tools::DelegationRequest request;
  request.agent_id = std::string(agent_id);
  request.task = std::string(task);
  return register_delegation(session, request, std::nullopt);
}

}  // namespace zelt::delegation
