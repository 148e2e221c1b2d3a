#include "ai/session/delegation/control.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "ai/session/delegation/brief.hpp"
#include "ai/session/delegation/end.hpp"
#include "ai/session/delegation/paused_scenes.hpp"
#include "ai/session/delegation/paused_store.hpp"
#include "ai/session/delegation/reports.hpp"
#include "ai/session/delegation/round/round_guards.hpp"
#include "ai/session/delegation/running_members.hpp"
#include "ai/session/delegation/workflow_nodes.hpp"
#include "ai/session/delegation_checkpoint.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/tool_confirmation.hpp"
#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "i18n/localisation.hpp"
#include "log/log.hpp"

namespace zelt::delegation {
namespace {

constexpr std::string_view kControlLog = "ai.delegation";
constexpr std::size_t kCheckpointPreviewChars = 500;
constexpr std::size_t kListedResumeFailures = 3;

std::string message(const session::Session& session, std::string_view id,
                    std::initializer_list<i18n::MessageArg> args = {}) {
  return localized_message(session.in_english(), id, args);
}

std::string list_reply(const session::Session& session) {
  nlohmann::json active = nlohmann::json::array();
  for (const auto& [key, run] : session.active_delegations) active.push_back(active_delegation_view(key, run));
  // The scene table is ordered by key.
  nlohmann::json paused = nlohmann::json::array();
  for (const auto& [key, stored] : session.paused_delegations)
    if (const PausedDelegation* scene = find_first_paused(std::span(&key, 1), session.paused_delegations))
      paused.push_back(paused_delegation_view(key, *scene));
  return nlohmann::json{{"active", std::move(active)}, {"paused", std::move(paused)}}.dump(2);
}

std::string steer(session::Session& session, std::string_view target, std::string_view text) {
  const std::string id = base::trimmed_unicode_space(target);
  const std::string correction = base::trimmed_unicode_space(text);
  if (id.empty()) return "❌ steer 需要 delegation_id";
  if (correction.empty()) return "❌ steer 需要 message";
  const auto key = resolve_active_delegation_key(session, id);
  if (!key) return message(session, "common-core-deleg-steer-missing", {{"id", id}});
  session.active_delegations.at(*key).mutable_messages().push_back(
      chat::text_message("user", fmt::format("（主 Agent 纠偏）\n{}", correction)));
  return message(session, "common-core-deleg-steer-injected", {{"key", *key}});
}

std::string stop(session::Session& session, std::string_view target) {
  const std::string id = base::trimmed_unicode_space(target);
  if (id.empty()) return message(session, "common-core-deleg-need-id", {{"action", "stop"}});
  const bool found = resolve_active_delegation_key(session, id).has_value();
  terminate_delegation(session, id, "用户手动停止");
  return message(session, found ? "common-core-deleg-stop-requested" : "common-core-deleg-not-found", {{"id", id}});
}

std::string pause(session::Session& session, std::string_view target) {
  const std::string id = base::trimmed_unicode_space(target);
  if (id.empty()) return message(session, "common-core-deleg-need-id", {{"action", "pause"}});
  const bool paused = pause_delegation_for_user(session, id);
  return message(session, paused ? "common-core-deleg-pause-requested" : "common-core-deleg-not-found", {{"id", id}});
}

std::string pause_all(session::Session& session) {
  if (session.active_delegations.empty()) return message(session, "common-core-deleg-no-active");
  std::vector<std::string> keys;
  for (const auto& [key, run] : session.active_delegations) keys.push_back(key);
  std::size_t count = 0;
  for (const auto& key : keys)
    if (pause_delegation_for_user(session, key)) ++count;
  if (count == 0) return message(session, "common-core-deleg-pause-none");
  return message(session, "common-core-deleg-pause-all", {{"count", std::to_string(count)}});
}

std::string resume_all(session::Session& session, std::string_view text) {
  std::vector<std::string> keys;
  for (const auto& [key, scene] : session.paused_delegations) keys.push_back(key);
  std::size_t resumed = 0;
  std::vector<std::string> failures;
  for (const auto& key : keys) {
    auto outcome = resume_delegation(session, key, text);
    if (outcome)
      ++resumed;
    else
      failures.push_back(fmt::format("{}: {}", key, outcome.error()));
  }
  if (resumed == 0 && failures.empty()) return message(session, "common-core-deleg-no-paused");
  std::string reply = message(session, "common-core-deleg-resume-all", {{"count", std::to_string(resumed)}});
  if (failures.empty()) return reply;
  reply += message(session, "common-core-deleg-resume-errors", {{"count", std::to_string(failures.size())}});
  const auto listed = std::min(failures.size(), kListedResumeFailures);
  reply += fmt::format("{}", fmt::join(failures.begin(), failures.begin() + static_cast<std::ptrdiff_t>(listed), " / "));
  if (failures.size() > kListedResumeFailures) reply += " …";
  return reply;
}

// The paused key that `id` names, or why none does.
std::expected<std::string, std::string> find_paused_key(const session::Session& session, const std::string& id) {
  const auto& scenes = session.paused_delegations;
  if (scenes.contains(id)) return id;
  std::vector<std::string> candidates;
  for (const auto& [key, scene] : scenes)
    if (matches_key_prefix(key, id)) candidates.push_back(key);
  if (candidates.size() == 1) return candidates.front();
  if (candidates.size() > 1)
    return std::unexpected(fmt::format("续跑 ID `{}` 有 {} 个候选，请用完整 delegation_id：{}", id, candidates.size(),
                                       fmt::join(candidates, " / ")));
  // The agent's latest scene; the stamp's form orders by time.
  const std::string* latest = nullptr;
  const std::string* latest_at = nullptr;
  for (const auto& [key, scene] : scenes) {
    if (scene.delegation.agent_id != id && scene.delegation.agent_name != id) continue;
    if (latest_at == nullptr || scene.stopped_at > *latest_at) {
      latest = &key;
      latest_at = &scene.stopped_at;
    }
  }
  if (latest != nullptr) return *latest;
  return std::unexpected(message(session, "common-core-deleg-resume-missing-long", {{"id", id}}));
}

}  // namespace

std::string localized_message(bool english, std::string_view id, std::initializer_list<i18n::MessageArg> args) {
  return i18n::translate_key_with_args(english ? i18n::en_us_tag() : i18n::zh_cn_tag(), id, args);
}

std::string handle_delegation_control(session::Session& session, std::string_view action, std::string_view target,
                                      std::string_view text) {
  const std::string act = base::ascii_lower(base::trim_unicode_space(action));
  if (act == "list") return list_reply(session);
  if (act == "steer") return steer(session, target, text);
  if (act == "stop" || act == "abort") return stop(session, target);
  if (act == "pause") return pause(session, target);
  if (act == "resume") {
    auto resumed = resume_delegation(session, target, text);
    return resumed ? std::move(*resumed) : fmt::format("❌ {}", resumed.error());
  }
  if (act == "pause_all") return pause_all(session);
  if (act == "resume_all") return resume_all(session, text);
  return message(session, "common-core-deleg-unknown", {{"action", action}});
}

void terminate_delegation(session::Session& session, std::string_view id, std::string_view reason) {
  const auto key = resolve_active_delegation_key(session, id);
  if (!key) return;
  std::optional<ActiveDelegation> run = take_active_delegation(session, *key);
  if (!run) return;
  // A request of the delegation still out sees the stop and ends.
  request_stop(*run->control);
  log::warn(kControlLog, fmt::format("终止委派 {}: {}", id, reason));
  session::services_of(session).run_delegation_attempt(session, *run, DelegationEnd::Aborted, reason, "委派已终止");
}

std::expected<std::string, std::string> resume_delegation(session::Session& session, std::string_view raw_id,
                                                          std::string_view instruction) {
  const std::string id = normalize_delegation_id(raw_id);
  if (id.empty()) return std::unexpected(std::string("resume 需要 delegation_id（agent_id 或 map_key）"));
  const auto key = find_paused_key(session, id);
  if (!key) return std::unexpected(key.error());
  const PausedDelegation& stored = session.paused_delegations.find(*key)->second;
  const std::string& agent_id = stored.delegation.agent_id;
  if (std::ranges::any_of(session.active_delegations, [&](const auto& entry) { return entry.second.agent_id == agent_id; }))
    return std::unexpected(fmt::format("Agent `{}` 当前已有活跃委派，等它收尾后再续跑", agent_id));
  if (stored.resume_count >= kMaxResumes)
    return std::unexpected(fmt::format("续跑次数已达上限（{} 次）：`{}`。可改用 ① 重新委派（`delegate`，任务里带上已做部分）② "
                                       "自己接手 —— 连续续跑不能替代换方法。",
                                       kMaxResumes, *key));

  auto node = session.paused_delegations.extract(*key);
  PausedDelegation scene = std::move(node.mapped());
  const std::string_view checkpoint =
      base::trim_unicode_space(base::prefix_chars(base::trim_unicode_space(scene.checkpoint), kCheckpointPreviewChars));
  const std::string preview = checkpoint.empty() ? std::string("—") : std::string(checkpoint);
  ActiveDelegation run = std::move(scene.delegation);
  run.resume_count = static_cast<std::uint8_t>(scene.resume_count + 1);

  const DelegationProgress progress = summarize_delegation_progress(run.messages());
  const std::uint64_t calls_this_run =
      run.total_tool_calls > scene.calls_at_resume_start ? run.total_tool_calls - scene.calls_at_resume_start : 0;
  const std::string note = resume_note(progress, session.in_english(), calls_this_run, instruction);

  // A fresh run budget.
  run.tool_rounds = 0;
  run.calls_at_resume_start = run.total_tool_calls;
  run.read_only_calls = 0;
  run.phase_guard_sent = false;
  reset_delegate_tracker(run.progress);
  run.recent_fingerprints.clear();
  run.control = new_control_block();
  auto& registry = *session.delegation_registry;
  tasks::registry_register_control(registry, *key, run.control);
  run.mutable_messages().push_back(chat::text_message("user", note));

  tasks::registry_add(registry, *key, run.agent_id, run.agent_name, run.task);
  add_delegation_board_task(session, *key, run.agent_name, run.task);
  update_delegation_board_task(session, *key, board_update::Thinking{message(session, "common-core-deleg-resuming")});
  mark_workflow_node_running(session, run.task);
  const std::string agent = run.agent_id;
  const std::uint8_t attempt = run.resume_count;
  session.active_delegations.insert_or_assign(*key, std::move(run));
  mark_running_member(*session.running_members, agent);
  session.parked.delegation_resume_pending = true;
  session::persist_delegation_state(session);

  log::info(kControlLog, fmt::format("续跑委派 {}（第 {}/{} 次，预算重置）", *key, attempt, kMaxResumes));
  return message(session, "common-core-deleg-resumed",
                 {{"key", *key},
                  {"attempt", std::to_string(attempt)},
                  {"max", std::to_string(kMaxResumes)},
                  {"checkpoint", preview}});
}

bool expire_delegated_confirmations(session::Session& session, std::chrono::steady_clock::time_point now) {
  auto& parked = session.parked;
  const auto delegated = [](const session::PendingToolCall& call) { return call.delegation_id.has_value(); };
  if (std::ranges::none_of(session.pending_tool_calls, delegated)) {
    parked.delegation_confirm_deadline.reset();
    return false;
  }
  const std::uint64_t secs = session.config.task.remote_confirm_timeout_secs;
  if (!parked.delegation_confirm_deadline) {
    if (secs != 0) parked.delegation_confirm_deadline = now + std::chrono::seconds(secs);
    return false;
  }
  if (secs == 0 || now < *parked.delegation_confirm_deadline) return false;
  log::warn(kControlLog, fmt::format("委派工具确认超时（{}s），自动拒绝", secs));
  auto& services = session::services_of(session);
  for (;;) {
    const auto found = std::ranges::find_if(session.pending_tool_calls, delegated);
    if (found == session.pending_tool_calls.end()) break;
    const session::PendingToolCall call = *found;
    log::info("ai.tool", fmt::format("委派工具确认超时，自动拒绝: `{}`", call.tool_name));
    session::remove_pending_tool_call(session, call.call_id);
    services.handle_delegation_tool_result(session, *call.delegation_id, call.call_id, call.tool_name,
                                           fmt::format("委派工具确认超时（{}s）", secs));
    terminate_delegation(session, *call.delegation_id, fmt::format("委派工具 `{}` 确认超时", call.tool_name));
  }
  parked.delegation_confirm_deadline.reset();
  if (!session.active_delegations.empty()) parked.delegation_resume_pending = true;
  return true;
}

std::string normalize_delegation_id(std::string_view raw) {
  const auto strip = [](std::string_view text, char c) {
    while (!text.empty() && text.front() == c) text.remove_prefix(1);
    while (!text.empty() && text.back() == c) text.remove_suffix(1);
    return base::trim_unicode_space(text);
  };
  // Until nothing changes: an ellipsis after the closing backtick uncovers it again.
  std::string out(raw);
  for (std::size_t before = out.size() + 1; before != out.size();) {
    before = out.size();
    std::string_view id = strip(strip(base::trim_unicode_space(out), '`'), '"');
    if (id.size() > 2 && (id.ends_with("…") || id.ends_with("...")))
      id.remove_suffix(3);
    else if (id.ends_with('*'))
      id.remove_suffix(1);
    out = std::string(base::trim_unicode_space_end(id));
  }
  return out;
}

bool matches_key_prefix(std::string_view key, std::string_view id) {
  if (key.starts_with(fmt::format("{}:", id))) return true;
  return id.find(':') != std::string_view::npos && key.starts_with(id);
}

}  // namespace zelt::delegation
