#include "ai/slash/plan_review.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/slash/slash_text.hpp"
#include "base/text_case.hpp"
#include "base/text_truncate.hpp"

namespace zelt::slash {

namespace {

constexpr std::size_t kMaxPhraseChars = 24;

constexpr std::array<std::string_view, 12> kRejections = {
    "拒绝", "拒绝计划", "不批准", "不要执行", "先别执行", "重做计划", "改计划", "reject", "reject plan", "reject_plan",
    "deny", "nope"};

constexpr std::array<std::string_view, 27> kApprovals = {
    "批准",     "批准计划", "同意",    "同意计划",    "可以",   "可以开始", "可以执行", "按这个做", "按计划做",
    "按计划执行", "执行吧",   "开始执行", "开始吧",      "继续",   "继续执行", "好的执行", "ok",       "okay",
    "approve",  "approve_plan", "approved", "lgtm",    "go",     "go ahead", "ship it",  "yes",      "y"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view lower, std::string_view typed) {
  return std::find(list.begin(), list.end(), lower) != list.end() ||
         std::find(list.begin(), list.end(), typed) != list.end();
}

}  // namespace

std::optional<PlanAction> is_plan_approval_phrase(std::string_view reply) {
  const std::string_view text = detail::trim(reply);
  if (text.empty() || base::count_chars(text) > kMaxPhraseChars) return std::nullopt;
  for (std::string_view mark : {"!", "！", "?", "？"})
    if (text.find(mark) != std::string_view::npos) return std::nullopt;
  const std::string lower = base::unicode_lower(text);
  if (listed(kRejections, lower, text)) return PlanAction::Reject;
  if (listed(kApprovals, lower, text)) return PlanAction::Approve;
  return std::nullopt;
}

std::string plan_review_text(session::Session& session, PlanAction action) {
  auto& services = session::services_of(session);
  switch (action) {
    case PlanAction::Approve: return services.approve_plan_execution(session);
    case PlanAction::Reject: return services.reject_plan_execution(session);
    case PlanAction::Show: break;
  }
  if (!session.plan_pending) return "当前无待审查计划。";
  std::string out = "📋 执行计划（待审查）：";
  if (session.execution_plan)
    for (const auto& step : session.execution_plan->steps) out += fmt::format("\n{}. {}", step.step_id, step.description);
  return out + "\n批准：/plan approve · 或回复「批准」「同意」「按计划执行」\n拒绝：/plan reject · 或「拒绝」「不批准」";
}

}  // namespace zelt::slash
