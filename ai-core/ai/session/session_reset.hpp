// Small session operations around the tool road: the conversation reset behind the clear command,
// the settings a delegated agent's tool call runs with, and the manual switch of the active API
// profile. Driver thread, with the session it owns.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ai/config/ai_config.hpp"
#include "ai/session/conversation_buffers.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::session {

struct Session;

// Empties the conversation record: its message lists (new empty lists; readers that share the
// old ones keep them), the summary, logs, parent, finish reason, turn count and report flag.
void clear_conversation_buffers(ConversationBuffers& conversation);

// Forgets everything that belongs to the current conversation, in this order: its buffers; the
// cached file results and the instruction-file reminder (given, round, skip-logged); the parked
// calls with their records, running ids, tickets, notes, decided ids and the project
// instruction-file refusal (`project_doc_declined`); the stashed batch, the IDE actions, the
// delegation records, deliveries and work-session pin, the batch's leftovers (system notes,
// screenshots, repetition signatures, the open question); the declined access requests with
// their notice; and the message queue (steering and deferred texts). The rejection pause and
// its notice stay: they clear with the next user message. Nothing is written; the caller starts
// the new conversation.
void reset_session_conversation(Session& session);

// The settings to run with under a container image: a copy of `settings` with the shell backend
// switched to docker on `image`; INFO "委派 Docker：shell 后端 → docker（image={} sandbox={}）"
// under "ai.worktree".
config::AiConfig docker_shell_settings(const config::AiConfig& settings, std::string_view image, bool sandbox);

// The full settings of a sub-agent derived from its parent's: a copy (no adjustments of its own).
config::AiConfig derive_subagent_config(const config::AiConfig& settings);

// A sub-agent's settings rooted at an isolated worktree: project root and default workspace the
// folder, and the folder the only authorised root (the parent's roots are not carried over).
config::AiConfig worktree_task_settings(const config::AiConfig& settings, const std::filesystem::path& worktree);

// For a scheduled task that runs unattended in a worktree: rooted there and always on the docker
// shell; INFO "无人值守 Docker：shell 后端 → docker（image={} sandbox={} root={}）" under "ai.worktree".
config::AiConfig unattended_docker_settings(const config::AiConfig& settings, const std::filesystem::path& worktree);

// For a delegated agent with its own worktree: rooted there, and on the docker shell when the
// parent asks for it (`delegation_docker`) or the completion level is `high` (INFO "委派 Docker：
// shell 后端 → docker（image={} sandbox={} root={} high_dod={}）"); else the parent's backend.
config::AiConfig delegated_docker_settings(const config::AiConfig& settings, const std::filesystem::path& worktree);

// The settings a tool call of the delegated agent `agent_id` runs with, for the delegation rounds
// and the decided tool call (used by the sub-agent rounds). Looks the agent up in the session's
// delegation tables (SessionServices::delegated_agent_settings). None, meaning "use the session's
// own settings", when no delegation names the agent or its entry has neither a container image
// nor a tool list nor a worktree. Otherwise a copy of `settings` (the caller's base; usually the
// session's), rooted at the delegation's worktree when it has one (delegated_docker_settings),
// switched to the container when the entry names one (docker_shell_settings), whose agent
// capability for `agent_id` allows exactly the entry's tools when it carries a list.
std::optional<config::AiConfig> agent_effective_settings(Session& session, std::string_view agent_id,
                                                         const config::AiConfig& settings);

// The context a tool call of the delegated agent `agent_id` runs with, on the delegation rounds'
// road and on the decided-call road: `base` with the planner write scope of the agent's plan step
// (its entry's paths), and, when the agent has settings of its own (agent_effective_settings over
// `base`'s configuration), those settings, the agent as the caller and no editor buffer of the
// parent's. `base` unchanged when no delegation names the agent.
tools::ToolContext delegated_call_context(Session& session, const tools::ToolContext& base, std::string_view agent_id);

// The switch-API marker's action: makes `profile_id` the active API profile in manual mode and
// remembers its id and name in the session; with `persist` the configuration is saved. The text
// for the user: "✅ 已切换 API: {name} · {model}（手动模式）", or the error: the configuration's
// refusal (nothing changed), "内部错误：active profile 缺失", or "切换成功但保存配置失败: {}" (the
// switch stays in force for the session).
std::string switch_api_profile(Session& session, std::string_view profile_id, bool persist);

}  // namespace zelt::session
