#include "ai/session/delegation/limits.hpp"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "ai/session/delegation/records.hpp"
#include "base/utf8.hpp"

namespace zelt::delegation {

namespace {

// The member as an unsigned integer when it is a non-negative integer number.
std::optional<std::uint64_t> unsigned_member(const nlohmann::json& arguments, const char* name) {
  const auto it = arguments.find(name);
  if (it == arguments.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

std::uint64_t saturating_double(std::uint64_t value) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  return value > kMax / 2 ? kMax : value * 2;
}

}  // namespace

DelegationLimits parse_delegation_limits(const nlohmann::json* arguments) {
  DelegationLimits limits;
  if (arguments == nullptr || !arguments->is_object()) return limits;
  if (const auto rounds = unsigned_member(*arguments, "max_rounds")) limits.max_rounds = std::max<std::uint64_t>(*rounds, 1);
  if (const auto calls = unsigned_member(*arguments, "max_calls")) limits.max_calls = std::max<std::uint64_t>(*calls, 1);
  if (const auto pct = unsigned_member(*arguments, "max_context_pct"))
    limits.max_context_pct = static_cast<std::uint8_t>(
        std::clamp<std::uint64_t>(*pct, tasks::kMinContextPct, tasks::kMaxContextPct));
  return limits;
}

DelegationBudget default_delegation_budget(const config::AgentTaskSettings& settings) {
  const std::uint64_t per_turn = settings.max_tool_calls_per_turn;
  const bool default_calls = per_turn == 12;
  const std::uint64_t base =
      default_calls && settings.profile == config::TaskProfile::LongRunning ? 48 : std::max<std::uint64_t>(per_turn, 1);
  const std::uint64_t floor = default_calls ? 64 : 24;
  return {default_round_limit(settings), std::max(saturating_double(base), floor)};
}

tasks::DelegationBudget merge_delegation_limits(const DelegationLimits& limits, const DelegationBudget& defaults) {
  return tasks::clamp_delegation_budget(limits, defaults);
}

std::uint64_t reconnaissance_budget(std::uint64_t calls) { return std::clamp<std::uint64_t>(calls / 3, 3, 12); }

std::optional<std::vector<std::string>> open_step_paths_for_work_item(std::span<const tasks::PlanStep> steps,
                                                                      std::string_view work_item_id) {
  const std::string_view wanted = base::trim_unicode_space(work_item_id);
  if (wanted.empty()) return std::nullopt;
  for (const auto& step : steps) {
    if (!step.work_item_id || base::trim_unicode_space(*step.work_item_id) != wanted) continue;
    const bool open = std::holds_alternative<tasks::step_status::Pending>(step.status) ||
                      std::holds_alternative<tasks::step_status::InProgress>(step.status);
    if (open) return step.paths;
  }
  return std::nullopt;
}

}  // namespace zelt::delegation
