#include "ai/evolution/self_evolution_tool.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/evolution/candidate_actions.hpp"
#include "ai/evolution/code_proposals.hpp"
#include "ai/evolution/l2_gate.hpp"
#include "ai/evolution/multi_edit_proposal.hpp"
#include "ai/evolution/proposal_worktree.hpp"
#include "ai/self_evolution/evolution_store.hpp"
#include "ai/self_evolution/own_custom_tools.hpp"
#include "ai/self_evolution/value_hash.hpp"
#include "ai/skills/skill_registry.hpp"
#include "ai/skills/skill_stats.hpp"
#include "ai/tool_catalog/custom_tool_stats.hpp"
#include "ai/tool_catalog/execute/self_config_tools.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "base/utf8.hpp"

namespace zelt::evolution {

namespace {

using nlohmann::json;
using self_evolution::Candidate;
using self_evolution::CandidateStatus;

constexpr std::size_t kDefaultLimit = 20;
constexpr std::size_t kMaxLimit = 100;
constexpr std::int64_t kIdleSecs = 2'592'000;

constexpr std::array<std::string_view, 6> kReadActions = {"status",    "list",          "journal",
                                                          "prune_suggestions", "proposals", "proposal_show"};

// A member of the wrong JSON type counts as absent.
std::optional<std::string> string_arg(const json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  const auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string text_arg(const json& args, const char* key) { return string_arg(args, key).value_or(""); }

// 0 counts as 1, above 100 as 100; absent, negative or a floating number gives 20.
std::size_t limit_arg(const json& args) {
  if (!args.is_object()) return kDefaultLimit;
  const auto it = args.find("limit");
  if (it == args.end()) return kDefaultLimit;
  std::uint64_t value = 0;
  if (it->is_number_unsigned()) {
    value = it->get<std::uint64_t>();
  } else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    value = static_cast<std::uint64_t>(it->get<std::int64_t>());
  } else {
    return kDefaultLimit;
  }
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(value, 1, kMaxLimit));
}

std::string_view level_name(config::GateLevel level) {
  switch (level) {
    case config::GateLevel::L0: return "L0";
    case config::GateLevel::L1: return "L1";
    case config::GateLevel::L2: return "L2";
  }
  return "L0";
}

Result<std::string> status_text() {
  ZELT_TRY(self_evolution::ensure_store_dirs());
  const config::AiConfig config = config_store::current_ai_config();
  const auto candidates =
      ZELT_TRY(self_evolution::list_self_evolution_candidates(std::numeric_limits<std::size_t>::max()));
  std::array<std::size_t, 4> counts{};
  std::string latest;
  for (const Candidate& c : candidates) {
    ++counts[static_cast<std::size_t>(c.status)];
    latest = std::max(latest, c.created_at);
  }
  return fmt::format("自进化: {} | gate={} | 候选 {} / 已转正 {} / 已拒绝 {} / 已回滚 {} | 最新 {}",
                     config.self_evolution.enabled ? "已启用" : "未启用", level_name(config.self_evolution.gate.level),
                     counts[static_cast<std::size_t>(CandidateStatus::Candidate)],
                     counts[static_cast<std::size_t>(CandidateStatus::Promoted)],
                     counts[static_cast<std::size_t>(CandidateStatus::Rejected)],
                     counts[static_cast<std::size_t>(CandidateStatus::RolledBack)], candidates.empty() ? "无" : latest);
}

Result<std::string> list_text(std::size_t limit) {
  const auto candidates = ZELT_TRY(self_evolution::list_self_evolution_candidates(limit));
  if (candidates.empty()) return std::string("暂无自进化候选。");
  std::string text = "自进化候选（最新在前）：\n";
  for (const Candidate& c : candidates) {
    text += fmt::format("{} | {} | {} | {} | {}", c.id, self_evolution::candidate_status_name(c.status),
                        self_evolution::candidate_kind_name(c.kind), c.agent_id, c.field);
    if (c.gate) text += fmt::format(" | gate {} {:.2f}", c.gate->split, c.gate->candidate);
    if (c.heldout) text += fmt::format(" | heldout {:.2f}", c.heldout->candidate);
    if (c.l2) text += fmt::format(" | L2 {:.2f} vs {:.2f} · {} tokens", c.l2->candidate, c.l2->baseline, c.l2->cost_tokens);
    if (!c.edits.empty()) text += fmt::format(" | edits {}", c.edits.size());
    text += '\n';
  }
  return text;
}

std::string journal_text(std::size_t limit) {
  const auto entries = self_evolution::read_evolution_journal(limit);
  if (entries.empty()) return "暂无自进化 journal。";
  std::string text = "自进化 journal（最新在前）：\n";
  for (const json& entry : entries) {
    text += self_evolution::canonical_json(entry);
    text += '\n';
  }
  return text;
}

std::string prune_text(std::size_t limit) {
  const std::int64_t now = skills::skill_stats_now_secs();
  const auto skill_stats = skills::load_skill_stats().stats;
  const auto tool_stats = tools::load_custom_tool_stats().stats;
  std::vector<std::string> lines = {"修剪建议（仅建议，未删除任何内容）："};
  std::size_t made = 0;
  if (!skill_stats.empty()) {
    for (const auto& skill : skills::load_skills_json(std::nullopt).customs) {
      if (made >= limit) break;
      const auto it = skill_stats.find(skill.id);
      if (it == skill_stats.end() || it->second.pinned) continue;
      std::string_view reason;
      if (it->second.archived)
        reason = "已归档";
      else if (it->second.last_used_secs > 0 && now - it->second.last_used_secs >= kIdleSecs)
        reason = "30 天未使用";
      else
        continue;
      lines.push_back(fmt::format("- skill `{}`：{}（使用 {} 次）", skill.id, reason, it->second.use_count));
      ++made;
    }
  }
  if (made < limit && !tool_stats.empty()) {
    for (const auto& name : self_evolution::own_custom_tool_names()) {
      if (made >= limit) break;
      const auto it = tool_stats.find(name);
      if (it == tool_stats.end()) continue;
      if (it->second.last_used_secs > 0 && now - it->second.last_used_secs >= kIdleSecs) {
        lines.push_back(fmt::format("- tool `{}`：30 天未使用（使用 {} 次）", name, it->second.use_count));
        ++made;
      }
    }
  }
  if (made == 0) lines.emplace_back("没有需要修剪的技能/工具（只统计已有使用记录的项；从未使用的不会建议）。");
  lines.emplace_back("删除仍由用户通过现有 skill / custom_tool 管理入口执行；自进化不自动删除。");
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

// The edit requests of `propose`; the first element that does not read ends the action.
Result<std::vector<self_evolution::RequestedEdit>> edit_requests(const json& args) {
  const auto it = args.is_object() ? args.find("edits") : args.end();
  if (!args.is_object() || it == args.end() || !it->is_array()) return fail("propose 需要 edits 数组");
  std::vector<self_evolution::RequestedEdit> requests;
  for (const json& element : *it) {
    self_evolution::RequestedEdit request;
    request.field = base::trimmed_unicode_space(text_arg(element, "field"));
    if (request.field.empty()) return fail("每个 edit 需要非空 field");
    if (!element.is_object() || !element.contains("value")) return fail("每个 edit 需要 value");
    request.value = element.at("value");
    request.component = string_arg(element, "component").value_or("config");
    request.target = base::trimmed_unless_blank(text_arg(element, "target"));
    requests.push_back(std::move(request));
  }
  return requests;
}

Result<std::string> record_ci_action(const json& args, const std::string& id) {
  const std::string command = text_arg(args, "command");
  const auto it = args.find("exit_code");
  // A JSON integer that fits a signed 64-bit value; 1.0 and "1" do not count.
  if (it == args.end() || !it->is_number_integer() ||
      (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())))
    return fail("record_ci 需要 exit_code");
  const std::int64_t exit_code = it->get<std::int64_t>();
  if (exit_code < -255 || exit_code > 255) return fail("exit_code 超出范围");
  return record_ci(id, command, static_cast<std::int32_t>(exit_code), text_arg(args, "log"), text_arg(args, "note"));
}

// The actions that name a candidate or proposal by `id`, taken unchanged and required non-empty.
Result<std::string> id_action(std::string_view action, const json& args) {
  const std::string id = text_arg(args, "id");
  if (id.empty()) return fail(fmt::format("{} 需要 id", action));
  // The candidate decisions take the console's entries, so both decide alike.
  if (action == "promote") return promote_candidate_action(id);
  if (action == "reject") return reject_candidate_action(id);
  if (action == "rollback") return rollback_candidate_action(id);
  if (action == "l2") return run_gate_l2_by_id(id);
  if (action == "review_proposal") return review_proposal(id, text_arg(args, "verdict"), text_arg(args, "note"));
  if (action == "proposal_worktree") return create_proposal_worktree(id);
  if (action == "proposal_worktree_remove") return remove_proposal_worktree(id);
  if (action == "record_ci") return record_ci_action(args, id);
  return record_merge(id, text_arg(args, "commit"), text_arg(args, "note"));
}

constexpr std::array<std::string_view, 9> kIdActions = {"promote",           "reject",
                                                        "rollback",          "l2",
                                                        "review_proposal",   "proposal_worktree",
                                                        "proposal_worktree_remove", "record_ci",
                                                        "record_merge"};

tools::ToolBodyOutcome body_outcome(Result<std::string> answer) {
  if (!answer) return tools::ToolBodyOutcome::failed(std::move(answer.error().message));
  return tools::ToolBodyOutcome::output(std::move(*answer));
}

}  // namespace

Result<std::string> run_self_evolution_read_action(const json& args) {
  const std::string action = text_arg(args, "action");
  if (action == "status") return status_text();
  if (action == "list") return list_text(limit_arg(args));
  if (action == "journal") return journal_text(limit_arg(args));
  if (action == "prune_suggestions") return prune_text(limit_arg(args));
  if (action == "proposals") return list_proposals(limit_arg(args));
  if (action == "proposal_show") {
    const std::string id = base::trimmed_unicode_space(text_arg(args, "id"));
    if (id.empty()) return fail("proposal_show 需要 id");
    return show_proposal(id);
  }
  return fail(fmt::format(
      "self_evolution 未知只读 action: {}（可用 status / list / journal / prune_suggestions / proposals / proposal_show）",
      action));
}

Result<std::string> run_self_evolution_write_action(const json& args) {
  const config::AiConfig config = config_store::current_ai_config();
  if (auto refusal = tools::check_self_config_authorized(config)) return fail(std::move(*refusal));
  if (!config.self_evolution.enabled) return fail("自进化未启用。请在设置中开启「自进化候选机制」后再试。");
  const std::string action = text_arg(args, "action");
  if (std::find(kIdActions.begin(), kIdActions.end(), action) != kIdActions.end()) return id_action(action, args);
  if (action == "propose") {
    const auto requests = ZELT_TRY(edit_requests(args));
    return create_evolution_candidate(requests, config, text_arg(args, "hypothesis"));
  }
  if (action == "propose_code") {
    const auto patch = string_arg(args, "patch");
    if (!patch) return fail("propose_code 需要 patch（unified diff 文本）");
    return propose_code(text_arg(args, "title"), text_arg(args, "hypothesis"), *patch, "ai");
  }
  return fail(fmt::format(
      "self_evolution 未知写 action: {}（可用 propose / propose_code / promote / reject / rollback / review_proposal / "
      "proposal_worktree / proposal_worktree_remove / record_ci / record_merge / l2）",
      action));
}

void register_self_evolution_tool_bodies() {
  tools::register_tool_body("self_evolution", tools::ToolRoad::Dispatcher, [](const tools::ToolBodyCall& call) {
    return body_outcome(run_self_evolution_read_action(call.arguments));
  });
  tools::register_tool_body("self_evolution", tools::ToolRoad::Approved, [](const tools::ToolBodyCall& call) {
    // Every action but status, list and journal asks for confirmation, so a confirmed call may
    // be a read: it reads, without the write entry's authorisation.
    const std::string action = text_arg(call.arguments, "action");
    if (std::find(kReadActions.begin(), kReadActions.end(), action) != kReadActions.end())
      return body_outcome(run_self_evolution_read_action(call.arguments));
    return body_outcome(run_self_evolution_write_action(call.arguments));
  });
}

}  // namespace zelt::evolution
