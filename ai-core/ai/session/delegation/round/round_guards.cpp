#include "ai/session/delegation/round/round_guards.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "ai/tool_catalog/registry/tool_names.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::delegation {
namespace {

constexpr std::string_view kRoundGuardsLog = "ai.delegation";

constexpr std::string_view kReconTools[] = {
    "read_file",   "read_image_file", "search",        "list_directory",          "get_app_state",
    "get_diagnostics", "document_tools", "list_symbols", "memory_search",          "memory_knowledge_search",
    "memory_admin", "memory_fetch",   "notebook",      "data_analyze",            "web_search",
    "fetch_url",   "git",
};

bool is_recon_tool(std::string_view canonical) {
  return std::ranges::any_of(kReconTools, [&](std::string_view t) { return tools::canonical_tool_name(t) == canonical; });
}

std::optional<std::string> string_arg(const nlohmann::json& arguments, const char* key) {
  if (!arguments.is_object()) return std::nullopt;
  const auto found = arguments.find(key);
  if (found == arguments.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::string trimmed_arg(const nlohmann::json& arguments, const char* key) {
  const auto value = string_arg(arguments, key);
  return value ? std::string(base::trim_unicode_space(*value)) : std::string();
}

// The read targets of one call, appended to `targets`.
void read_targets_of(std::string_view name, const nlohmann::json& args, std::vector<std::string>& targets) {
  const std::string_view tool = tools::canonical_tool_name(name);
  if (tool == "search") {
    const std::string action = string_arg(args, "action").value_or("content");
    const std::string query = trimmed_arg(args, "query");
    const std::string path = trimmed_arg(args, "path");
    if (!query.empty() || !path.empty()) targets.push_back(fmt::format("search:{}:{}@{}", action, query, path));
  } else if (tool == "read_file" || tool == "read_image_file") {
    if (args.is_object() && args.contains("paths") && args["paths"].is_array()) {
      for (const auto& entry : args["paths"]) {
        if (!entry.is_string()) continue;
        const std::string_view path = base::trim_unicode_space(entry.get_ref<const std::string&>());
        if (!path.empty()) targets.push_back(fmt::format("{}:{}", tool, path));
      }
      return;
    }
    for (const char* key : {"path", "file_path", "file"}) {
      const auto value = string_arg(args, key);
      if (!value) continue;
      const std::string_view path = base::trim_unicode_space(*value);
      if (!path.empty()) targets.push_back(fmt::format("{}:{}", tool, path));
      return;
    }
  } else if (tool == "list_directory") {
    const std::string path = trimmed_arg(args, "path");
    if (!path.empty()) targets.push_back(fmt::format("{}:{}", tool, path));
  } else if (tool == "memory_fetch") {
    const auto id = args.is_object() ? args.find("memory_id") : args.end();
    if (id != args.end() && id->is_number_integer() &&
        (id->is_number_unsigned() ? id->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())
                                  : true)) {
      targets.push_back(fmt::format("memory_fetch:{}", id->is_number_unsigned() ? std::to_string(id->get<std::uint64_t>())
                                                                               : std::to_string(id->get<std::int64_t>())));
    } else if (const auto hash = string_arg(args, "hash")) {
      targets.push_back(fmt::format("memory_fetch:hash={}", *hash));
    }
  } else if (tool == "get_diagnostics") {
    targets.emplace_back("get_diagnostics");
  }
}

bool in(std::string_view value, std::initializer_list<std::string_view> set) {
  return std::ranges::find(set, value) != set.end();
}

void saturating_add(std::uint64_t& value) {
  if (value != std::numeric_limits<std::uint64_t>::max()) ++value;
}

void reset_progress(ProgressTracker& tracker) {
  tracker.stagnant_rounds = 0;
  tracker.repeat_rounds = 0;
  tracker.warned = false;
}

ProgressVerdict judge(ProgressTracker& tracker) {
  if (tracker.repeat_rounds > 3 || tracker.stagnant_rounds > 5) return ProgressVerdict::Stop;
  if (!tracker.warned && (tracker.stagnant_rounds >= 3 || tracker.repeat_rounds >= 2)) {
    tracker.warned = true;
    return ProgressVerdict::Warn;
  }
  return ProgressVerdict::Nothing;
}

}  // namespace

bool counts_as_read_only_call(std::string_view tool_name, const nlohmann::json& arguments) {
  const auto canonical = tools::canonical_tool_name(tool_name);
  if (!is_recon_tool(canonical)) return false;
  if (canonical != "git") return true;
  if (const auto action = string_arg(arguments, "action")) return in(*action, {"log", "diff"});
  return tool_name == "git_log" || tool_name == "git_diff";
}

bool runs_without_confirmation(std::string_view tool_name, const nlohmann::json& arguments, bool auto_write_tools) {
  if (auto_write_tools) return true;
  // The call in its consolidated form, so a legacy name brings its action along.
  const auto call = tools::canonicalize_tool_call(tool_name, arguments);
  if (!is_recon_tool(call.name)) return false;
  const auto action = string_arg(call.arguments, "action");
  if (call.name == "git") return action && in(*action, {"log", "diff"});
  if (call.name == "notebook") return action && *action == "summary";
  if (call.name == "memory_admin") {
    if (!action) return false;
    if (*action == "status") return true;
    const auto sub = string_arg(call.arguments, "sub_action");
    return *action == "manage" && sub && in(*sub, {"list", "archive"});
  }
  return true;
}

std::vector<std::string> read_targets_of_calls(std::span<const chat::ToolCall> calls) {
  std::vector<std::string> targets;
  for (const auto& call : calls) {
    nlohmann::json args = nlohmann::json::parse(call.function.arguments, nullptr, false);
    if (args.is_discarded()) args = nlohmann::json::object();
    read_targets_of(call.function.name, args, targets);
  }
  return targets;
}

void reset_delegate_tracker(ProgressTracker& tracker) { tracker = ProgressTracker{}; }

ProgressVerdict update_progress_tracker(ProgressTracker& tracker, bool had_side_effects,
                                        std::span<const std::string> targets) {
  const auto reads = [&](const std::string& target) {
    const auto found = tracker.seen_targets.find(target);
    return found == tracker.seen_targets.end() ? std::uint64_t{0} : found->second;
  };
  const bool fresh = targets.empty() || std::ranges::any_of(targets, [&](const auto& t) { return reads(t) == 0; });
  const bool reread = std::ranges::any_of(targets, [&](const auto& t) { return reads(t) >= 2; });
  for (const auto& target : targets) saturating_add(tracker.seen_targets[target]);
  const bool grew = tracker.new_info_count > tracker.new_info_snapshot;
  tracker.new_info_snapshot = tracker.new_info_count;

  if (had_side_effects) {
    reset_progress(tracker);
    tracker.seen_targets.clear();
    return ProgressVerdict::Nothing;
  }
  if (fresh) {
    if (grew) {
      reset_progress(tracker);
      return ProgressVerdict::Nothing;
    }
    saturating_add(tracker.stagnant_rounds);
    tracker.repeat_rounds = 0;
    return judge(tracker);
  }
  if (grew && !reread) {
    reset_progress(tracker);
    return ProgressVerdict::Nothing;
  }
  saturating_add(tracker.stagnant_rounds);
  if (reread)
    saturating_add(tracker.repeat_rounds);
  else
    tracker.repeat_rounds = 0;
  return judge(tracker);
}

std::string no_progress_stop_text(const ProgressTracker& tracker, bool english) {
  if (tracker.repeat_rounds >= 4)
    return english ? fmt::format("⚠️ Delegated agent only re-read files/search targets already covered for {} "
                                 "consecutive tool rounds; stopped as a no-progress loop.",
                                 tracker.repeat_rounds)
                   : fmt::format("⚠️ 子 Agent 连续 {} 轮只重复读取已经读过的文件/检索目标，没有产生新信息，已停止。",
                                 tracker.repeat_rounds);
  return english ? fmt::format("⚠️ Delegated agent produced no new information or writes for {} consecutive tool "
                               "rounds; stopped as a no-progress loop.",
                               tracker.stagnant_rounds)
                 : fmt::format("⚠️ 子 Agent 连续 {} 轮工具调用没有任何新信息或写入，判定为原地空转，已停止。", tracker.stagnant_rounds);
}

std::string no_progress_warning_text(const ProgressTracker& tracker, bool english) {
  if (tracker.repeat_rounds < 2)
    return english ? fmt::format("(System: the last {} tool rounds produced no new information and no writes. Stop "
                                 "repeating retrieval; write/verify or report the blocker.)",
                                 tracker.stagnant_rounds)
                   : fmt::format("（系统指令：最近 {} 轮工具调用没有产生新信息，也没有写入。请停止重复检索，直接落盘/验证，或说明卡点。）",
                                 tracker.stagnant_rounds);
  return english ? fmt::format("(System: the last {} tool rounds only re-read files/search targets already covered. "
                               "Stop re-reading with a different offset or argument; write/verify or report the "
                               "blocker.)",
                               tracker.repeat_rounds)
                 : fmt::format("（系统指令：最近 {} 轮在重复读取已经读过的文件/检索目标，没有新信息。请停止换 offset "
                               "或改参数重读，直接落盘/验证或说明卡点。）",
                               tracker.repeat_rounds);
}

session::RoundLimits delegation_round_limits(const ActiveDelegation& delegation,
                                             const config::AgentTaskSettings& settings) {
  session::RoundLimits limits;
  limits.max_rounds = round_limit(delegation, settings);
  limits.max_calls = std::max<std::uint64_t>(delegation.max_tool_calls, 1);
  limits.calls_warning = std::max<std::uint64_t>(limits.max_calls * 67 / 100, 2);
  return limits;
}

session::RoundCounters delegation_round_counters(const ActiveDelegation& delegation) {
  session::RoundCounters counters;
  counters.rounds = delegation.tool_rounds;
  counters.calls = delegation.total_tool_calls > delegation.calls_at_resume_start
                       ? delegation.total_tool_calls - delegation.calls_at_resume_start
                       : 0;
  return counters;
}

FinalAnswerDecision judge_final_answer(const ActiveDelegation& delegation, const config::AgentTaskSettings& settings,
                                       const std::optional<std::string>& reply_text, bool unsettled) {
  const std::string text = reply_text.value_or("（空回复）");
  const std::string& agent = delegation.agent_id;
  if (session::has_action_verb(delegation.task)) {
    std::optional<std::string_view> guard;
    if (delegation.total_tool_calls == 0 && session::claims_completion(text))
      guard = kEvidenceGuardText;
    else if (session::looks_like_inability_excuse(text))
      guard = kRefusalGuardText;
    if (guard) {
      if (delegation.tool_rounds + 1 >= round_limit(delegation, settings)) {
        log::warn(kRoundGuardsLog, fmt::format("委派 {} 守卫轮次用尽，按失败收尾", agent));
        return FinalAnswerEnd{DelegationEnd::Failed,
                              "委派未实际执行任务（守卫轮次用尽：无工具调用且回复疑似声称完成/拒绝）",
                              fmt::format("委派 {} 未执行即结束", agent), false};
      }
      log::warn(kRoundGuardsLog, fmt::format("委派 {} 触发回复守卫（工具调用 {} 次），继续循环", agent, delegation.total_tool_calls));
      return FinalAnswerGuard{std::string(*guard)};
    }
  }
  const auto trimmed = base::trim_unicode_space(text);
  if (trimmed.empty() || trimmed == "（空回复）") {
    log::warn(kRoundGuardsLog, fmt::format("委派 {} 空回复，视为失败", agent));
    return FinalAnswerEnd{DelegationEnd::Failed, "委派未产生任何输出（空回复）。", fmt::format("委派 {} 失败", agent),
                          false};
  }
  DelegationEnd end = DelegationEnd::Completed;
  if (unsettled || session::admits_incomplete(text))
    end = delegation.total_tool_calls == 0 ? DelegationEnd::Failed : DelegationEnd::StoppedByLimit;
  std::string title;
  switch (end) {
    case DelegationEnd::Completed:
      title = fmt::format("委派给 {} 完成", delegation.agent_name);
      log::info(kRoundGuardsLog, fmt::format("委派 {} 完成（{} 次工具调用）", agent, delegation.total_tool_calls));
      break;
    case DelegationEnd::StoppedByLimit:
      title = fmt::format("委派给 {} 未完成（可 resume 续跑）", delegation.agent_name);
      break;
    default:
      title = fmt::format("委派给 {} 失败", delegation.agent_name);
      break;
  }
  if (end != DelegationEnd::Completed)
    log::warn(kRoundGuardsLog, fmt::format("委派 {} 未完成（自述或绑定工作项未落定；{} 次工具调用）⇒ {}", agent,
                                delegation.total_tool_calls, end_name(end)));
  return FinalAnswerEnd{end, text, std::move(title), true};
}

}  // namespace zelt::delegation
