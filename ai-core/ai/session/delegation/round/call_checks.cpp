#include "ai/session/delegation/round/call_checks.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "ai/session/delegation/round/round_guards.hpp"
#include "ai/tool_catalog/registry/sub_agent_policy.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "base/hash.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::delegation {
namespace {

std::string consolidated(std::string_view tool) {
  return tools::canonicalize_tool_call(tool, nlohmann::json::object()).name;
}

}  // namespace

bool tool_in_list(std::span<const std::string> list, std::string_view tool) {
  const auto wanted = consolidated(tool);
  return std::ranges::any_of(list, [&](const std::string& entry) { return consolidated(entry) == wanted; });
}

CallCheck check_subagent_call(ActiveDelegation& delegation, std::string_view tool, const nlohmann::json& arguments,
                              std::string_view fingerprint, const config::DelegationSettings& delegation_settings,
                              bool auto_write_tools) {
  if (delegation.role_tools && !tool_in_list(*delegation.role_tools, tool))
    return CallRefused{fmt::format("org 角色 `{}` 不允许工具 `{}`；请按角色的能力矩阵调整，不要重复调用。",
                                   delegation.org_role.value_or(delegation.agent_id), tool)};
  if (tools::sub_agent_tool_policy(tool, delegation_settings))
    return CallRefused{fmt::format("工具 `{}` 对子 Agent 不可用（deny 清单）", tool)};
  if (std::ranges::find(delegation.recent_fingerprints, fingerprint) != delegation.recent_fingerprints.end())
    return CallRefused{fmt::format("⚠️ 工具 `{}` 已用相同参数调用过，已跳过。", tool)};
  // Remembered before the budget check, so a call refused for the budget is a repeat next time.
  remember_fingerprint(delegation, fingerprint);
  if (delegation.total_tool_calls >= delegation.max_tool_calls)
    return CallRefused{"⚠️ 已达到工具调用上限，请基于已有信息直接回答。"};
  ++delegation.total_tool_calls;
  if (counts_as_read_only_call(tool, arguments)) ++delegation.read_only_calls;
  return CallAdmitted{runs_without_confirmation(tool, arguments, auto_write_tools)};
}

bool mark_new_information(ProgressTracker& tracker, std::string_view result_text) {
  const auto trimmed = base::trim_unicode_space(result_text);
  if (trimmed.empty() || trimmed.find("已跳过（") != std::string_view::npos ||
      trimmed.find("工具执行失败") != std::string_view::npos)
    return false;
  if (!tracker.seen_result_digests.insert(base::sha256_hex_full(trimmed)).second) return false;
  if (tracker.new_info_count != std::numeric_limits<std::uint64_t>::max()) ++tracker.new_info_count;
  return true;
}

std::optional<std::string> take_phase_reminder(ActiveDelegation& delegation, bool english) {
  if (delegation.phase_guard_sent || delegation.recon_budget == 0 ||
      delegation.read_only_calls <= delegation.recon_budget)
    return std::nullopt;
  delegation.phase_guard_sent = true;
  log::info("ai.delegation", fmt::format("委派 {} 只读调用 {} 次超过侦察预算 {}，已注入阶段提醒", delegation.agent_id,
                                         delegation.read_only_calls, delegation.recon_budget));
  if (english)
    return fmt::format(
        "\n\n⚠️ Phase budget: {} read-only calls used (exploration budget {}). If you have enough information, stop "
        "searching now and write the changes/notes to files before verification; do not start new exploration "
        "branches.",
        delegation.read_only_calls, delegation.recon_budget);
  return fmt::format(
      "\n\n⚠️ 阶段预算：本委派已用 {} 次只读调用（侦察预算 {} 次）。信息够用就立刻停止搜索，把结论/改动落到文件并进入验证；"
      "不要再开新的只读分支。",
      delegation.read_only_calls, delegation.recon_budget);
}

}  // namespace zelt::delegation
