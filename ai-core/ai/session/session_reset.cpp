#include "ai/session/session_reset.hpp"

#include <memory>
#include <utility>

#include <fmt/format.h>

#include "ai/config/config_queries.hpp"
#include "ai/session/busy_steering.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/work_session.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

constexpr std::string_view kWorktreeTarget = "ai.worktree";

}  // namespace

void clear_conversation_buffers(ConversationBuffers& conversation) { conversation = new_conversation_buffers(); }

void reset_session_conversation(Session& session) {
  clear_conversation_buffers(session.conversation);

  session.cached_file_results.clear();
  session.instruction_reminder = InstructionReminderState{};

  // The parked calls and everything kept beside them; only the rejection pause outlives the reset.
  session.pending_tool_calls.clear();
  session.decided_call_ids.clear();
  ParkedCallState parked;
  parked.paused_after_reject = session.parked.paused_after_reject;
  parked.reject_pause_notice = std::move(session.parked.reject_pause_notice);
  session.parked = std::move(parked);

  session.stashed_batch = StashedBatch{};
  session.queued_user_message.clear();
  session.app_actions.clear();
  session.delegations.clear();
  session.running_members->clear();
  restore_work_session(session, WorkSessionState{});
  session.pending_system_notes.clear();
  session.post_turn_notes.clear();
  session.noted_facts.clear();
  session.completed_call_keys.clear();
  session.call_repetition = CallRepetitionState{};
  session.result_markers = ResultMarkerState{};
  auto& post = session.post_batch;
  post.pending_screenshots.clear();
  post.permission_resume = false;
  post.interrupted_request.clear();
  post.new_topic_request.reset();
  post.task_context_reset = false;
  post.context_note.reset();
  session.tool_grants.requests.clear();

  session.access_declines = AccessDeclineState{};

  // The message queue.
  clear_message_queue(session);
  session.steering_queue.clear();
  session.steering_mirrored.clear();
  post.deferred_user_texts.clear();
}

namespace {

// The one switch to the container shell: every route to docker sets both.
void switch_shell_to_docker(config::AiConfig& settings) {
  settings.task.terminal.backend = config::TerminalBackend::Docker;
  settings.task.terminal.delegation_docker = true;
}

}  // namespace

config::AiConfig docker_shell_settings(const config::AiConfig& settings, std::string_view image, bool sandbox) {
  config::AiConfig copy = settings;
  auto& terminal = copy.task.terminal;
  switch_shell_to_docker(copy);
  terminal.docker_image = std::string(image);
  terminal.docker_sandbox = sandbox;
  log::info(kWorktreeTarget, fmt::format("委派 Docker：shell 后端 → docker（image={} sandbox={}）", image, sandbox));
  return copy;
}

config::AiConfig derive_subagent_config(const config::AiConfig& settings) { return settings; }

config::AiConfig worktree_task_settings(const config::AiConfig& settings, const std::filesystem::path& worktree) {
  config::AiConfig copy = derive_subagent_config(settings);
  const std::string folder = worktree.string();
  copy.project_root = folder;
  copy.default_workspace = folder;
  copy.authorized_roots = {folder};
  return copy;
}

config::AiConfig unattended_docker_settings(const config::AiConfig& settings, const std::filesystem::path& worktree) {
  config::AiConfig copy = worktree_task_settings(settings, worktree);
  switch_shell_to_docker(copy);
  const auto& terminal = copy.task.terminal;
  log::info(kWorktreeTarget, fmt::format("无人值守 Docker：shell 后端 → docker（image={} sandbox={} root={}）",
                                         terminal.docker_image, terminal.docker_sandbox, worktree.string()));
  return copy;
}

config::AiConfig delegated_docker_settings(const config::AiConfig& settings, const std::filesystem::path& worktree) {
  config::AiConfig copy = worktree_task_settings(settings, worktree);
  const bool high_dod = copy.task.completion_criteria.level == config::DodLevel::High;
  if (!copy.task.terminal.delegation_docker && !high_dod) return copy;
  switch_shell_to_docker(copy);
  const auto& terminal = copy.task.terminal;
  log::info(kWorktreeTarget, fmt::format("委派 Docker：shell 后端 → docker（image={} sandbox={} root={} high_dod={}）",
                                         terminal.docker_image, terminal.docker_sandbox, worktree.string(), high_dod));
  return copy;
}

namespace {

std::optional<config::AiConfig> settings_of_entry(const std::optional<DelegatedAgentSettings>& entry,
                                                  std::string_view agent_id, const config::AiConfig& settings) {
  if (!entry || (!entry->container_image && !entry->tools && !entry->worktree)) return std::nullopt;
  // A delegation with a worktree of its own works there, as its project root.
  const config::AiConfig rooted = entry->worktree ? delegated_docker_settings(settings, *entry->worktree) : settings;
  config::AiConfig out = entry->container_image
                             ? docker_shell_settings(rooted, *entry->container_image, entry->container_sandbox)
                             : rooted;
  if (entry->tools) out.task.agent_capabilities[std::string(agent_id)].tools_allow = *entry->tools;
  return out;
}

}  // namespace

std::optional<config::AiConfig> agent_effective_settings(Session& session, std::string_view agent_id,
                                                         const config::AiConfig& settings) {
  return settings_of_entry(services_of(session).delegated_agent_settings(session, agent_id), agent_id, settings);
}

tools::ToolContext delegated_call_context(Session& session, const tools::ToolContext& base, std::string_view agent_id) {
  const auto entry = services_of(session).delegated_agent_settings(session, agent_id);
  tools::ToolContext context = base;
  if (!entry) return context;
  context.planner_write_scope = entry->plan_paths;
  auto settings = settings_of_entry(entry, agent_id, tools::context_config(base));
  if (!settings) return context;
  context.config = std::make_shared<const config::AiConfig>(std::move(*settings));
  context.agent_id = std::string(agent_id);
  context.editor_buffer.reset();
  context.editor_buffer_path.reset();
  return context;
}

std::string switch_api_profile(Session& session, std::string_view profile_id, bool persist) {
  auto& config = session.config;
  if (auto switched = config::switch_active_api(config, profile_id); !switched) return switched.error().message;
  const config::ApiProfile* active = config::active_api_profile(config);
  if (active == nullptr) return "内部错误：active profile 缺失";
  session.last_profile_id = active->id;
  session.last_profile_name = active->name;
  if (persist) {
    // Only the active profile is stored, in the global file as it is now; a profile that only the
    // session's view knows (a project's overlay) cannot be stored and says so.
    const std::string id = active->id;
    auto saved = services_of(session).update_config(
        [&](config::AiConfig& stored) { return config::switch_active_api(stored, id); });
    if (!saved)
      return fmt::format("切换成功但保存配置失败: {}", saved.error().message);
  }
  return fmt::format("✅ 已切换 API: {} · {}（手动模式）", active->name, active->model);
}

std::string SessionServices::switch_session_api(Session& session, std::string_view profile_id, bool persist) {
  return switch_api_profile(session, profile_id, persist);
}

}  // namespace zelt::session
