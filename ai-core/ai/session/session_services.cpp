#include "ai/session/session_services.hpp"

#include <algorithm>
#include <mutex>

#include "ai/agent_org/org_budget.hpp"
#include "ai/agent_org/org_folder.hpp"
#include "ai/permissions/permission_auto_file.hpp"
#include "ai/permissions/tool_grants.hpp"
#include "ai/self_evolution/deviation_log.hpp"
#include "ai/session/busy_message.hpp"
#include "ai/shell/tool_hooks.hpp"
#include "ai/session/delegation/authorization.hpp"
#include "ai/session/delegation/control.hpp"
#include "ai/session/delegation/delegation_view.hpp"
#include "ai/session/delegation/delivery.hpp"
#include "ai/session/delegation/end.hpp"
#include "ai/session/delegation/paused_scenes.hpp"
#include "ai/session/delegation/paused_store.hpp"
#include "ai/session/delegation/round/delegation_drive.hpp"
#include "ai/session/remote_lookups.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/session/session_event.hpp"
#include "ai/session/context_relief.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_grants.hpp"
#include "ai/session/session_skills.hpp"
#include "ai/session/team_delegation_rule.hpp"
#include "ai/session/write_path_scope.hpp"
#include "ai/tool_catalog/execute/custom_tool_store.hpp"
#include "ai/tool_catalog/execute/tool_heartbeat.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "ai/tool_catalog/registry/tool_offering_filters.hpp"
#include "ai/verify_loop/verify_phases.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"

#include "base/uuid.hpp"

#include <random>

#include <fmt/format.h>

#include "ai/session/confirm_resolution.hpp"
#include "ai/session/plan_decision.hpp"
#include "ai/config/folder_authorisation.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/mcp/pool/mcp_pool.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/conversation/snapshot_save_queue.hpp"
#include "ai/session/conversation_switch.hpp"
#include "ai/session/work_session.hpp"
#include "log/log.hpp"
#include "memory/spill/tool_result_spill.hpp"
#include "memory/store/memory_backend.hpp"
#include "memory/store/memory_operations.hpp"
#include "base/text_truncate.hpp"
#include "memory/state_notes.hpp"
#include "memory/summarize/distill.hpp"
#include "memory/worklog/worklog_update.hpp"
#include "ai/session/agent_prompt.hpp"
#include "ai/session/post_turn.hpp"
#include "ai/session/turn_journal.hpp"
#include "ai/session/turn_tail.hpp"
#include "ai/permissions/project_scope.hpp"
#include "ai/session/model_step.hpp"
#include "ai/session/turn_rounds.hpp"
#include "ai/session/tool_batch_close.hpp"
#include "ai/permissions/plan_guidance.hpp"
#include "ai/session/tool_call_board.hpp"
#include "ai/session/workflow_sync.hpp"
#include "ai/session/plan_actions.hpp"
#include "ai/session/task_actions.hpp"
#include "ai/tasks/preempted_tasks.hpp"
#include "ai/tasks/task_board_ops.hpp"
#include "ai/session/tool_exec/call_repetition.hpp"
#include "ai/session/reflexion_record.hpp"
#include "ai/session/turn_tracking.hpp"
#include "ai/agents/agent_resolution.hpp"
#include "ai/provider/permission_preset.hpp"
#include "ai/session/context_budget.hpp"
#include "ai/session/delegation/context_budget.hpp"
#include "ai/session/history_sanitizer.hpp"
#include "ai/session/resume.hpp"
#include "ai/session/session_trace.hpp"
#include "task-governor/governor.hpp"

namespace zelt::session {

namespace {

// Characters of the routed message that "/cost" shows.
constexpr std::size_t kRoutingInputChars = 60;

}  // namespace

void SessionServices::clear_open_step(Session& session) { session.open_step.reset(); }

std::uint64_t SessionServices::turn_tail_mark(const Session& session) { return session.tail_next_seq; }

void SessionServices::reset_turn_tail_positions(Session& session) {
  session.tail_next_seq = session.tail_api_written = session.tail_ui_written = 0;
}

void SessionServices::clear_unfinished_turn(Session& session) { session.resume_record.reset(); }

void SessionServices::clear_paused_delegations(Session& session) { session.paused_delegations.clear(); }

void SessionServices::clear_session_trust(Session& session) {
  session.trusted_tools.clear();
  session.trusted_root.reset();
  session.trusted_root_known = false;
}

SpilledResult SessionServices::spill_tool_result(Session& session, std::string_view name, std::string text,
                                                std::size_t threshold, std::size_t floor) {
  memory::SpillOutcome spilled = memory::spill_tool_result(session.config.memory, session.agent_id, name, text,
                                                           threshold, floor, session.in_english());
  return SpilledResult{std::move(spilled.text), spilled.saved_chars};
}

std::optional<std::uint64_t> SessionServices::memory_spill_with_file(Session& session, const FileResultSpill& spill) {
  // The backend memory_fetch and the read window look the copy up in.
  auto backend = memory::memory_backend_from_config();
  if (!backend) return std::nullopt;
  std::optional<memory_store::FileStamp> stamp;
  if (spill.stamp && !spill.source_path.empty())
    stamp = memory_store::FileStamp{spill.source_path, spill.stamp->first, spill.stamp->second};
  const std::string summary = base::truncate_with_note(fmt::format("{} {}", spill.tool_name, spill.args_json), 200);
  auto id = memory::memory_spill_with_file(*backend, session.agent_id, spill.tool_name, summary, spill.content, stamp);
  if (!id || *id < 0) {
    if (!id) log::warn("ai.tool", fmt::format("文件结果缓存失败: {}", id.error().message));
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(*id);
}

void SessionServices::run_lesson_worker(LessonWork work) {
  std::vector<chat::ChatMessage> recent;
  for (auto& [role, content] : work.recent_messages) recent.push_back(chat::text_message(role, std::move(content)));
  if (!work.notes.empty())
    memory::extract_lessons_to_notes(work.config, work.agent_id, work.notes, recent, work.english);
  // A log that cannot be read holds no open deviation.
  std::vector<std::string> lines;
  if (const auto log = self_evolution::read_deviations())
    for (const self_evolution::Deviation& d : *log)
      if (d.source == self_evolution::DeviationSource::Eval && !d.lesson_processed)
        lines.push_back(self_evolution::deviation_lesson_line(d));
  if (lines.empty()) return;
  memory::extract_lessons_to_notes(work.config, work.agent_id, lines, {}, work.english);
  self_evolution::mark_eval_deviations_processed();
}

void SessionServices::run_worklog_update(WorklogWork work) {
  memory::WorklogUpdate update;
  update.english = work.config.prompt_language == config::PromptLanguage::En;
  update.system_prompt = build_agent_identity_prompt(work.config, work.agent_id, std::nullopt).value_or("");
  if (work.history) update.messages = *work.history;
  update.config = std::move(work.config);
  update.agent_id = std::move(work.agent_id);
  update.project_id = std::move(work.project_root);
  update.first_turn = work.first_turn;
  update.last_turn = work.last_turn;
  memory::run_worklog_update(update);
}

Result<std::string> SessionServices::run_turn(Session& session, StartTurn& turn, TurnHandles& handles) {
  return run_turn_rounds(session, turn, handles);
}

void SessionServices::write_turn_tail(Session& session) { ::zelt::session::write_turn_tail(session); }

std::string SessionServices::tool_call_signature(std::string_view name, const nlohmann::json& args) {
  return ::zelt::session::tool_call_signature(name, args);
}

void SessionServices::remove_turn_tail_file(std::string_view conversation_id) { delete_turn_tail(conversation_id); }

void SessionServices::persist_conversation(Session& session) { zelt::session::persist_conversation(session); }
void SessionServices::finish_tool_batch(Session& session) { session::finish_tool_batch(session); }

void SessionServices::journal_call_started(Session& session, const chat::ToolCall& call, const nlohmann::json& args) {
  zelt::session::journal_call_started(session, call.id, call.function.name, args);
}

void SessionServices::journal_tool_outcome(Session& session, std::string_view call_id, std::string_view name,
                                           const nlohmann::json& args, std::string_view text,
                                           std::string_view status) {
  zelt::session::journal_tool_outcome(session, call_id, name, args, text, status);
}

void SessionServices::journal_unparsable_call(Session& session, const chat::ToolCall& call,
                                              std::string_view result_text) {
  zelt::session::journal_unparsable_call(session, call.id, call.function.name, call.function.arguments, result_text);
}

Result<void> SessionServices::switch_conversation(Session& session, std::string_view id) {
  return zelt::session::switch_conversation(session, id, true);
}

Result<void> SessionServices::start_conversation_with_id(Session& session, std::string_view id,
                                                         const std::optional<std::string>& first_message) {
  if (!is_valid_topic_id(id)) return std::unexpected(Error(invalid_topic_id_text(id)));
  const std::optional<std::string_view> root =
      session.config.project_root ? std::optional<std::string_view>(*session.config.project_root) : std::nullopt;
  auto meta = conversation::new_conversation_meta(
      session.agent_id, root, first_message ? std::optional<std::string_view>(*first_message) : std::nullopt);
  meta.id = std::string(id);
  if (auto name = scheduled_task_name(session)) meta.title = "[定时任务] " + *name;
  begin_new_topic(session, std::move(meta));
  session.tool_result_marker.reset();
  reset_turn_tail_positions(session);
  return {};
}

void SessionServices::start_new_conversation(Session& session, const std::optional<std::string>& first_message) {
  zelt::session::start_new_conversation(session, first_message);
  session.tool_result_marker.reset();
}

bool SessionServices::adopt_conversation(Session& session, std::string_view id) {
  // A save of this topic still queued would make the snapshot on disk older than what the
  // session last had (messages that never went through the tail are only in that save): let the
  // save thread finish first.
  (void)conversation::flush_snapshot_saves(std::chrono::seconds(3));
  return zelt::session::adopt_conversation(session, id);
}

Result<std::filesystem::path> SessionServices::org_dir(const Session&, std::string_view project_root,
                                                      std::string_view org_id) {
  auto folder = agent_org::org_dir(std::filesystem::path(project_root), org_id);
  if (!folder) return std::unexpected(Error(std::move(folder.error())));
  return std::move(*folder);
}

Result<agent_org::ResolvedOrg> SessionServices::resolve_current_org(Session&, std::string_view project_root,
                                                                    std::string_view org_id) {
  auto org = agent_org::load_current_org(std::filesystem::path(project_root), org_id);
  if (!org) return std::unexpected(Error(std::move(org.error())));
  return std::move(*org);
}

Result<void> SessionServices::record_org_usage(Session& session, std::optional<std::string_view> org_id,
                                              std::uint32_t total_tokens, double cost_usd) {
  if (!session.config.project_root || (total_tokens == 0 && !(cost_usd > 0.0))) return {};
  const std::string& root = *session.config.project_root;
  std::optional<std::string> org = org_id ? std::optional<std::string>(*org_id) : session.current_org;
  if (!org) org = find_orgs_of_agent(session, root, session.agent_id);
  if (!org) return {};
  auto recorded = agent_org::record_org_usage(std::filesystem::path(root), *org, total_tokens, cost_usd, false);
  if (!recorded) return std::unexpected(Error(std::move(recorded.error())));
  return {};
}

std::optional<std::string> SessionServices::find_orgs_of_agent(Session&, std::string_view project_root,
                                                               std::string_view agent_id) {
  auto org = agent_org::find_orgs_of_agent(std::filesystem::path(project_root), agent_id);
  if (!org) return std::nullopt;
  return std::move(org->id);
}

std::optional<std::string> SessionServices::org_budget_exceeded_notice(Session&, std::string_view project_root,
                                                                       std::string_view org_id) {
  return agent_org::org_budget_exceeded_notice(std::filesystem::path(project_root), org_id);
}

void SessionServices::run_tool_hook(Session& session, std::string_view phase, std::string_view name,
                                    std::string_view args_json, std::optional<bool> success) {
  const auto& hooks = session.config.task.hooks;
  const bool pre = phase == "pre";
  const auto status = !success ? shell::HookStatus::None : *success ? shell::HookStatus::Ok : shell::HookStatus::Err;
  shell::run_tool_hook(hooks.timeout_secs, pre ? hooks.pre_tool : hooks.post_tool, name, args_json,
                       pre ? shell::HookPhase::Pre : shell::HookPhase::Post, status);
}

Result<void> SessionServices::save_paused_delegations(const Session&, std::string_view conversation_id,
                                                     const delegation::PausedDelegationTable& scenes) {
  return delegation::save_paused_delegations(conversation_id, scenes);
}

void SessionServices::launch_pending_delegations(Session& session, TurnHandles& handles) {
  if (!session.config.task.parallel_delegation) return;
  delegation::BackgroundDriveHooks hooks;
  hooks.notice = [&](std::string text) {
    if (handles.sink) handles.sink->emit(Status{std::move(text)});
  };
  delegation::run_background_delegations(session, delegation::DriverWaitHost{TurnCommandPoller(handles)}, hooks);
}

void SessionServices::load_paused_delegations(Session& session, std::string_view conversation_id) {
  session.paused_delegations = delegation::load_paused_delegations(conversation_id);
}

std::optional<delegation::DelegationView> SessionServices::load_delegation_view(const Session& session,
                                                                                std::string_view key) {
  return delegation::build_delegation_view(session, key);
}

bool SessionServices::delegation_granted(const Session& session) { return delegation::delegation_allowed(session); }

std::optional<std::string> SessionServices::handle_delegation_auth_reply(Session& session, std::string_view text) {
  return delegation::handle_delegation_auth_reply(session, text);
}

std::optional<std::string> SessionServices::request_delegation_authorization(Session& session,
                                                                             std::string_view reason) {
  return delegation::request_delegation_authorization(session, reason);
}

void SessionServices::run_delegation_attempt(Session& session, const delegation::ActiveDelegation& run,
                                             delegation::DelegationEnd end, std::string_view result,
                                             std::string_view status) {
  delegation::finish_delegation_attempt(session, run, end, result, status);
}

std::optional<agent_org::OrgDefinition> SessionServices::team_delegation_required(Session& session) {
  return zelt::session::team_delegation_required(session);
}

permissions::PermissionAutoMode SessionServices::recorded_auto_mode(std::string_view project_root) {
  if (project_root.empty()) return permissions::PermissionAutoMode::Off;
  return permissions::permission_auto_mode_for(std::filesystem::path(project_root));
}

void SessionServices::apply_project_permissions(Session& session, std::string_view project_root) {
  session.project_auto_mode = recorded_auto_mode(project_root);
  const std::optional<std::filesystem::path> root =
      project_root.empty() ? std::nullopt : std::optional<std::filesystem::path>(std::filesystem::path(project_root));
  auto scope = permissions::load_project_permissions(root);
  if (!scope) {
    log::warn("ai.permission", fmt::format("权限范围配置无效，Auto 暂退回 off: {}", scope.error()));
    session.project_auto_mode = permissions::PermissionAutoMode::Off;
    session.project_permissions = permissions::default_project_permissions();
    return;
  }
  for (const std::string& note : scope->notes) log::info("ai.permission", note);
  session.project_permissions = std::move(*scope);
}

std::string SessionServices::new_conversation_id() { return base::uuid_v4(); }

// Trust holds for the project root it was given under: a trust under another root first empties
// the set, and a lookup after the root changed answers false without emptying it.
void SessionServices::trust_tool_in_session(Session& session, std::string_view tool) {
  if (!session.trusted_root_known || session.trusted_root != session.config.project_root) {
    session.trusted_tools.clear();
    session.trusted_root = session.config.project_root;
    session.trusted_root_known = true;
  }
  session.trusted_tools.emplace(tool);
  // Trusting a tool opened for the turn keeps it open for the session.
  const std::string_view canonical = tools::canonical_tool_name(tool);
  if (session.tool_grants.turn.contains(canonical)) grant_tool_for_session(session, canonical);
}

bool SessionServices::session_trusts_tool(const Session& session, std::string_view tool) {
  return session.trusted_root_known && session.trusted_root == session.config.project_root &&
         session.trusted_tools.contains(std::string(tool));
}

std::string SessionServices::handle_message_while_busy(Session& session, std::string_view text) {
  return answer_message_while_busy(session, text);
}

namespace {

constexpr std::string_view kGrantLogTarget = "ai.tool_grant";

// An expiry as a local date and time, "never" without one.
std::string expiry_text(std::optional<std::uint64_t> expires_at) {
  if (!expires_at) return "never";
  return base::local_timestamp_at(base::WallTime(std::chrono::seconds(*expires_at)));
}

// A negative instant lies in the past: the store refuses it as such.
std::optional<std::uint64_t> expiry_secs(std::optional<std::int64_t> expires_at) {
  if (!expires_at) return std::nullopt;
  return *expires_at < 0 ? 0 : static_cast<std::uint64_t>(*expires_at);
}

}  // namespace

Result<void> SessionServices::grant_tool_from_settings(Session& session, std::string_view tool, bool skip_confirm,
                                                       std::optional<std::int64_t> expires_at) {
  const std::string canonical(tools::canonical_tool_name(tool));
  if (tools::tool_override_is_deny(session.config.permissions, canonical))
    return std::unexpected(Error(fmt::format("工具 `{}` 已被全局禁止；请先在 设置 → 权限 解除", canonical)));
  const auto expiry = expiry_secs(expires_at);
  ZELT_TRY(permissions::create_tool_grant(canonical, skip_confirm, permissions::GrantSource::Settings, "设置页授权",
                                          expiry));
  log::info(kGrantLogTarget, fmt::format("settings persistent grant `{}` (skip_confirm={}, expires={})", canonical,
                                         skip_confirm, expiry_text(expiry)));
  push_session_notice(session, grant_notice(tools::GrantScope::Always, session.in_english(), canonical));
  return {};
}

Result<bool> SessionServices::revoke_tool_grant(Session&, std::string_view tool) {
  const std::string canonical(tools::canonical_tool_name(tool));
  const bool revoked = ZELT_TRY(permissions::revoke_tool_grant(canonical));
  if (revoked) log::info(kGrantLogTarget, fmt::format("revoked persistent grant `{}`", canonical));
  return revoked;
}

Result<std::string> SessionServices::review_tool_grant(Session&, std::string_view tool) {
  const auto grant = ZELT_TRY(permissions::review_tool_grant(tool));
  log::info(kGrantLogTarget, fmt::format("reviewed persistent grant `{}`", tool));
  return grant.fingerprint;
}

Result<std::optional<std::int64_t>> SessionServices::set_tool_grant_expiry(Session&, std::string_view tool,
                                                                           std::optional<std::int64_t> expires_at) {
  const auto grant = ZELT_TRY(permissions::set_tool_grant_expiry(tool, expiry_secs(expires_at)));
  log::info(kGrantLogTarget, fmt::format("set expiry for `{}` to {}", tool, expiry_text(grant.expires_at)));
  if (!grant.expires_at) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(static_cast<std::int64_t>(*grant.expires_at));
}

std::string SessionServices::resolve_confirm_reply(Session& session, std::string_view text) {
  return resolve_confirm_reply_text(session, text);
}

bool SessionServices::has_delegations_in_progress(const Session& session) {
  return !session.active_delegations.empty();
}

std::optional<DelegatedAgentSettings> SessionServices::delegated_agent_settings(const Session& session,
                                                                                std::string_view agent_id) {
  // One agent runs one delegation at a time (the registration refuses a second).
  for (const auto& [key, run] : session.active_delegations) {
    if (run.agent_id != agent_id) continue;
    DelegatedAgentSettings settings;
    settings.tools = run.role_tools;
    settings.plan_paths = run.plan_paths;
    settings.worktree = run.worktree_path;
    return settings;
  }
  return std::nullopt;
}

void SessionServices::interrupt_delegation(Session& session, std::string_view reason) {
  delegation::interrupt_delegation(session, reason);
}

std::string SessionServices::handle_delegation_control(Session& session, std::string_view action,
                                                       std::string_view target, std::string_view argument) {
  return delegation::handle_delegation_control(session, action, target, argument);
}

void SessionServices::terminate_delegation(Session& session, std::string_view delegation_id, std::string_view reason) {
  delegation::terminate_delegation(session, delegation_id, reason);
}

void SessionServices::expire_delegated_confirmations(Session& session) {
  (void)delegation::expire_delegated_confirmations(session);
}

std::string SessionServices::approve_plan_execution(Session& session) { return approve_plan(session); }

std::string SessionServices::reject_plan_execution(Session& session) { return reject_plan(session); }

Result<std::string> SessionServices::rescan_tool_plugins(const std::optional<std::string>&) {
  // The plugins folder lies in the data directory: the same for every project root.
  auto report = tools::reload_plugin_tools();
  if (!report) return std::unexpected(Error(std::move(report.error())));
  return std::move(*report);
}

void SessionServices::reload_project_skills(Session& session, std::string_view project_root) {
  load_session_skills(session, project_root);
}

SkillCounts SessionServices::count_skills(const std::optional<std::string>& project_root) {
  return count_project_skills(project_root);
}

std::string SessionServices::apply_skill_marker(Session& session, std::string_view marker, std::string_view payload) {
  return apply_session_skill_marker(session, marker, payload);
}

Result<std::string> SessionServices::reconnect_mcp_servers(const std::optional<std::string>& project_root) {
  return mcp::reload_mcp_pool(load_config().task.mcp, project_root);
}

config::AiConfig SessionServices::load_config() { return config_store::current_ai_config(); }

bool SessionServices::add_authorized_root(config::AiConfig& config, const std::filesystem::path& path) {
  return config::add_authorized_root(config, path);
}

Result<void> SessionServices::update_config(const std::function<Result<void>(config::AiConfig&)>& change) {
  return config_store::update_ai_config(change);
}

void SessionServices::record_tool_failure(Session& session, std::uint8_t failure_class, std::string_view message) {
  session::record_tool_failure(session.context_state.reflexion, failure_class_of_code(failure_class),
                               std::string(message), session.context_state.now());
}

void SessionServices::reset_tool_failures(Session& session, bool clear_streak) {
  session::reset_tool_failures(session.context_state.reflexion, clear_streak);
}

ToolFailureCounts SessionServices::tool_failure_counts(const Session& session) {
  const auto& record = session.context_state.reflexion;
  return {record.failures, record.consecutive};
}

void SessionServices::reset_failure_count(Session& session) { session.context_state.reflexion.failures = 0; }

void SessionServices::note_tool_outcome(Session& session, std::string_view name, const nlohmann::json& args,
                                        std::string_view text, bool success) {
  record_tool_effects(session, name, args, text, success);
}

void SessionServices::trace_tool_call(Session& session, std::string_view name, std::string_view call_id,
                                      std::string_view args_json, bool success) {
  ::zelt::session::trace_tool_call(session.config, name, call_id, success, args_json, session.agent_id,
                                   session.conversation_id, session.conversation.turn_count);
}

std::optional<std::string> SessionServices::find_resumed_call_result(Session& session, std::string_view name,
                                                                     const nlohmann::json& args) {
  return resumed_tool_result(session, name, args);
}

chat::ChatMessage SessionServices::replay_resumed_call(Session& session, std::string_view call_id,
                                                       std::string_view name, const nlohmann::json& args,
                                                       std::string_view note) {
  return record_skipped_replay(session, call_id, name, args, note);
}

void SessionServices::notice_unfinished_turn(Session& session) { ::zelt::session::notice_unfinished_turn(session); }

void SessionServices::sanitize_session_history(Session& session) { sanitize_history(session.mutable_history()); }

void SessionServices::adopt_agent(Session& session, std::string_view agent_id) {
  const auto profile =
      agents::resolve_agent_profile(agent_id, session.config.custom_agents, session.config.prompt_language);
  if (!profile || profile->id == session.agent_id) return;
  session.agent_id = profile->id;
  provider::apply_role_permission_preset(session.config.permissions, session.agent_id);
}

std::string SessionServices::delegation_context_checkpoint(Session& session, delegation::ActiveDelegation& run) {
  return delegation::checkpoint_delegated_context(session, run);
}

std::vector<tasks::BoundDelegation> SessionServices::background_delegations(const Session& session) {
  std::vector<tasks::BoundDelegation> bound;
  for (const auto& [key, run] : session.active_delegations) bound.push_back({run.work_item_id.value_or(""), key});
  for (const auto& [key, scene] : session.paused_delegations)
    bound.push_back({scene.delegation.work_item_id.value_or(""), key});
  return bound;
}

verify::VerificationEvidence SessionServices::snapshot_verification_evidence(const Session& session) {
  return build_tool_exec_context(session).evidence;
}

VerifyRun SessionServices::run_verification_stages(Session&, const std::filesystem::path& project_root,
                                                   const verify_loop::VerifyConfig& config,
                                                   const base::CancelFlag& cancel) {
  verify_loop::VerifyRunHooks hooks;
  // The turn's own cancel flag is set by the poll as well, whichever flag the command reaches.
  hooks.on_poll = [&cancel] { (void)poll_turn_commands(std::span<const SharedFlag>(&cancel, 1)); };
  return verify_loop::run_verify_phases(project_root, config, *cancel, hooks);
}

std::optional<DriftReport> SessionServices::check_turn_write_scope(Session& session) {
  if (!session.config.project_root || session.config.project_root->empty()) return std::nullopt;
  const tasks::TaskConstraints none;
  const auto& contract = session.task_contract ? session.task_contract->constraints : none;
  const auto& plan = session.execution_plan;
  return check_write_path_scope(contract, session.turn_tracking.evidence.written_files, *session.config.project_root,
                                plan ? &*plan : nullptr);
}

std::string SessionServices::context_overview_text(Session& session) { return format_context_status(session); }

std::optional<TurnModelRoute> SessionServices::turn_model_route(const Session& session) {
  const auto& route = session.routing.message_route;
  if (!route || !route->outcome.choice) return std::nullopt;
  const auto& choice = *route->outcome.choice;
  TurnModelRoute shown;
  for (const auto& profile : session.config.api_profiles)
    if (profile.id == choice.profile_id) {
      shown.model = profile.model;
      break;
    }
  shown.profile = choice.profile_name.empty() ? choice.profile_id : choice.profile_name;
  shown.source = std::string(provider::route_source_label(choice.source));
  return shown;
}

std::optional<TurnRoutingInput> SessionServices::turn_routing_input(const Session& session) {
  const auto& route = session.routing.message_route;
  if (!route) return std::nullopt;
  // What the router read, on one line and short enough for a report line.
  const std::string_view read = base::trim_unicode_space(route->text);
  std::string text(base::prefix_chars(read, kRoutingInputChars));
  std::replace(text.begin(), text.end(), '\n', ' ');
  if (base::count_chars(read) > kRoutingInputChars) text += "…";
  return TurnRoutingInput{std::move(text), route->est_tokens};
}

Result<void> SessionServices::compact_context(Session& session) {
  force_compact_context(session);
  return {};
}

namespace {

std::mutex g_marker_mu;
SessionControlMarkerHandler g_marker_handler;  // guarded by g_marker_mu

}  // namespace

void install_session_control_marker_handler(SessionControlMarkerHandler handler) {
  std::lock_guard lock(g_marker_mu);
  g_marker_handler = std::move(handler);
}

std::optional<MarkerAnswer> SessionServices::handle_session_control_marker(Session& session, std::string_view text,
                                                                           std::string_view name) {
  SessionControlMarkerHandler handler;
  {
    std::lock_guard lock(g_marker_mu);
    handler = g_marker_handler;
  }
  if (!handler) return std::nullopt;
  return handler(session, text, name);
}

namespace {

struct UiJournalSlot {
  std::mutex mu;
  UiJournalReader reader;  // guarded by mu
};

UiJournalSlot& ui_journal_slot() {
  static UiJournalSlot slot;
  return slot;
}

}  // namespace

void install_ui_journal_reader(UiJournalReader reader) {
  std::lock_guard lock(ui_journal_slot().mu);
  ui_journal_slot().reader = std::move(reader);
}

std::vector<chat::UiMessage> SessionServices::pending_ui_messages(const Session&, std::string_view conversation_id) {
  UiJournalReader reader;
  {
    std::lock_guard lock(ui_journal_slot().mu);
    reader = ui_journal_slot().reader;
  }
  return reader ? reader(conversation_id) : std::vector<chat::UiMessage>{};
}

namespace {

struct RemoteTrustGrantSlot {
  std::mutex mu;
  RemoteTrustGrant grant;  // guarded by mu
};

RemoteTrustGrantSlot& remote_trust_grant_slot() {
  static RemoteTrustGrantSlot slot;
  return slot;
}

}  // namespace

void install_remote_trust_grant(RemoteTrustGrant grant) {
  std::lock_guard lock(remote_trust_grant_slot().mu);
  remote_trust_grant_slot().grant = std::move(grant);
}

void SessionServices::grant_remote_tool_uses(Session& session, std::string_view tool, std::uint32_t uses) {
  RemoteTrustGrant grant;
  {
    std::lock_guard lock(remote_trust_grant_slot().mu);
    grant = remote_trust_grant_slot().grant;
  }
  if (grant) grant(session, tool, uses);
}

void SessionServices::touch_remote_source_activity(Session& session, std::string_view source) {
  // The busy map runs on the steady clock of the whole process, not on the session's own.
  if (session.remote_runtime) touch_remote_busy(*session.remote_runtime, source);
}

SessionServices& services_of(const Session& session) {
  static SessionServices built_in;
  return session.services ? *session.services : built_in;
}

void SessionServices::note_plan_tool_call(Session& session, std::string_view call_id, std::string_view name,
                                          const nlohmann::json& args) {
  add_tool_call_board_entry(session, call_id, name, args, std::nullopt);
}

void SessionServices::note_plan_step_result(Session& session, std::string_view call_id, std::string_view name,
                                            bool success, std::string_view summary) {
  record_tool_call_outcome(session, call_id, name, success, summary);
}

std::optional<std::string> SessionServices::plan_step_hint(Session& session, std::string_view name,
                                                           const nlohmann::json&) {
  if (!session.execution_plan) return std::nullopt;
  return permissions::expected_tool_hint(*session.execution_plan, name);
}

void SessionServices::sync_workflow_state(Session& session) { ::zelt::session::sync_workflow_state(session); }

void SessionServices::start_plan_step_for_batch(Session& session) {
  if (start_next_plan_step(session)) sync_workflow_state(session);
}

void SessionServices::inject_delegation_results(Session& session) { delegation::inject_delegation_results(session); }

void SessionServices::handle_delegation_tool_result(Session& session, std::string_view delegation_id,
                                                    std::string_view call_id, std::string_view tool,
                                                    std::string_view text) {
  delegation::handle_delegation_tool_result(session, delegation_id, call_id, tool, text);
}

void SessionServices::bind_task_board(Session& session, std::string_view conversation_id) {
  tasks::set_board_conversation(session.task_board, conversation_id);
}

void SessionServices::remove_board_tasks(Session& session, std::string_view conversation_id) {
  tasks::remove_board_tasks(session.task_board, conversation_id);
}

std::expected<std::optional<std::string>, std::string> SessionServices::apply_task_board_update(
    Session& session, const std::array<std::string, 6>& f) {
  auto answer = apply_task_action(session, {f[0], f[1], f[2], f[3], f[4], f[5]});
  if (answer.override_result) return std::unexpected(std::move(*answer.override_result));
  return std::move(answer.notice);
}

std::expected<std::string, std::string> SessionServices::apply_execution_plan_update(Session& session,
                                                                                     std::string_view body) {
  return apply_plan_action(session, body);
}

void SessionServices::write_memory_note(Session& session, std::string_view kind, std::string_view title,
                                        std::string_view body) {
  std::optional<std::filesystem::path> root;
  if (session.config.project_root) root = std::filesystem::path(*session.config.project_root);
  memory::record_state_note(root, session.agent_id, kind, title, body);
}

std::string SessionServices::describe_tool_call_brief(std::string_view name, const nlohmann::json& args) {
  return ::zelt::session::describe_tool_call_brief(name, args);
}

std::shared_ptr<void> SessionServices::start_tool_heartbeat(Session&, std::function<void(std::string)> status,
                                                            std::string label) {
  if (!status) return nullptr;
  auto progress = std::make_shared<const tools::ToolProgress>(
      [status = std::move(status)](std::string_view line) { status(std::string(line)); });
  auto done = tools::start_tool_heartbeat(std::move(progress), std::move(label));
  // Dropping the handle tells the thread, at its next wake-up, that the batch is over.
  return std::shared_ptr<void>(done.get(), [done](void*) { done->store(true); });
}

bool SessionServices::begin_interactive_turn(Session& session) {
  session.interactive_turn = std::make_shared<governor::InteractiveTurnGuard>(governor::begin_interactive_turn());
  return session.interactive_turn->first();
}

void SessionServices::finish_interactive_turn(Session& session) {
  if (!session.interactive_turn) return;
  const bool last = governor::finish_interactive_turn(std::move(*session.interactive_turn));
  session.interactive_turn.reset();
  if (last && tasks::any_preempted_tasks()) tasks::start_resume_preempted_tasks();
}

void SessionServices::preempt_background_tasks(Session&) { tasks::preempt_background_tasks(); }

}  // namespace zelt::session
