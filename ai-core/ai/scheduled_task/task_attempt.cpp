#include "ai/scheduled_task/task_attempt.hpp"

#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/agents/agent_resolution.hpp"
#include "ai/config/folder_authorisation.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/conversation/snapshot_save_queue.hpp"
#include "ai/scheduled_task/reply_text_checks.hpp"
#include "ai/scheduled_task/run_prompt_texts.hpp"
#include "ai/scheduled_task/scheduled_turns.hpp"
#include "ai/scheduled_task/task_prompt.hpp"
#include "ai/scheduled_task/task_session_services.hpp"
#include "ai/session/delegation/authorization.hpp"
#include "ai/session/delegation/end_seams.hpp"
#include "ai/session/model_step.hpp"
#include "ai/session/new_session.hpp"
#include "ai/session/project_instructions.hpp"
#include "ai/session/prompt_time.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_reset.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/turn_request.hpp"
#include "ai/tasks/task_audit.hpp"
#include "ai/tasks/task_checkpoint.hpp"
#include "ai/tasks/task_ledger.hpp"
#include "ai/worktree/isolated_worktree.hpp"
#include "memory/worklog/worklog_md.hpp"

namespace zelt::scheduled_task {

namespace {

constexpr std::size_t kTaskToolRounds = 16;
constexpr std::size_t kTaskToolCallsPerTurn = 24;
constexpr std::string_view kTaskTitlePrefix = "[定时任务] ";

// The worktree a write task works in, or why it has none.
TaskWorkspace isolated_workspace(const tasks::AiTask& task, const std::optional<std::filesystem::path>& root) {
  if (!task.run_policy.worktree_isolation) return std::unexpected(NoWorktree{NoWorktree::Cause::IsolationOff, {}, {}});
  if (!root) return std::unexpected(NoWorktree{NoWorktree::Cause::NoProjectRoot, {}, {}});
  auto made = worktree::create_isolated_worktree(*root, scheduled_session_name(task.id));
  if (!made) return std::unexpected(NoWorktree{NoWorktree::Cause::Refused, *root, std::move(made.error())});
  return std::move(*made);
}

nlohmann::json context_json(const std::optional<tasks::TaskRunContext>& context) {
  nlohmann::json out = nlohmann::json::object();
  if (!context) return out;
  out["project_root"] = context->project_root ? nlohmann::json(*context->project_root) : nlohmann::json();
  nlohmann::json roots = nlohmann::json::array();
  for (const auto& root : context->authorized_roots) roots.push_back(root.string());
  out["authorized_roots"] = std::move(roots);
  out["tool_categories"] = context->tool_categories;
  out["has_instruction_file"] = context->has_instruction_file;
  return out;
}

// The run's settings on top of the configuration it was started with.
void apply_run_settings(config::AiConfig& config, const tasks::AiTask& task) {
  config.task.parallel_delegation = false;
  if (task.workflow_id) config.task.workflow_dag_enabled = true;
  config.task.max_tool_rounds = std::max(config.task.max_tool_rounds, kTaskToolRounds);
  config.task.max_tool_calls_per_turn = std::max(config.task.max_tool_calls_per_turn, kTaskToolCallsPerTurn);
  config.task.max_auto_continue = kInnerContinuationCap;
}

// The stored conversation of an interrupted run of this task, made current in `session`.
bool resume_conversation(session::Session& session, const tasks::AiTask& task,
                         const tasks::TaskCheckpoint& checkpoint) {
  const auto snapshot = conversation::load_conversation_snapshot(checkpoint.conversation_id);
  if (!snapshot) return false;
  const std::string& title = snapshot->meta.title;
  // Titles carry the task's name; a title naming the id is accepted as well.
  const bool ours = title.starts_with(kTaskTitlePrefix) &&
                    (title.find(task.id) != std::string::npos || title == std::string(kTaskTitlePrefix) + task.name);
  return ours && session::services_of(session).adopt_conversation(session, checkpoint.conversation_id);
}

struct SessionUsage {
  provider::TokenUsage tokens;
  double cost = 0.0;
};
SessionUsage usage_of(const session::Session& session) {
  return {session.usage.ledger.session, session.usage.ledger.estimated_cost_usd};
}

TaskRunOutcome early_failure(std::string output, std::string error) {
  TaskRunOutcome outcome;
  outcome.output = std::move(output);
  outcome.error = std::move(error);
  outcome.attempt = 1;
  return outcome;
}

}  // namespace

std::string scheduled_session_name(std::string_view task_id) { return fmt::format("scheduled-{}", task_id); }

TaskRunOutcome run_task_attempt(const TaskRunInputs& inputs, const base::CancelFlag& stop) {
  const tasks::AiTask& task = inputs.task;
  config::AiConfig config = inputs.config;
  std::optional<tasks::TaskRunContext> context = inputs.context;
  const bool english = config.prompt_language == config::PromptLanguage::En;

  const std::string source_prompt = task_prompt_source(task, english);
  if (is_news_prompt(source_prompt) && !config.web_search.enabled)
    return early_failure(english ? "News/digest tasks need web search: enable it in AI settings → Web search and "
                                   "configure a search API (or DuckDuckGo)"
                                 : "新闻/简报任务需要联网搜索：请在 AI 设置 → 联网搜索 中启用，并配置搜索 API（或 DuckDuckGo）",
                         "web_search disabled");
  const auto agent = agents::resolve_agent_profile(task.agent_id, config.custom_agents, config.prompt_language);
  if (!agent)
    return early_failure(fmt::format(fmt::runtime(english ? "Unknown agent: {}" : "未知 Agent: {}"), task.agent_id), "unknown agent");

  session::Session session = session::new_session(config_store::current_ai_config());
  session.services = std::make_shared<TaskSessionServices>(task.name);

  const bool write_task = is_write_task(task, config);
  const std::optional<std::filesystem::path> root =
      config.project_root ? std::optional<std::filesystem::path>(*config.project_root) : std::nullopt;
  const TaskWorkspace workspace = write_task ? isolated_workspace(task, root) : TaskWorkspace();
  if (write_task && workspace) {
    // Rooted in the worktree, and its shell in a container: nobody watches this run.
    config = session::unattended_docker_settings(config, *workspace);
    if (context) {
      context->project_root = workspace->string();
      context->authorized_roots = {*workspace};
    }
  }

  std::string prompt = expand_task_template(source_prompt, task, config, inputs.upstream);
  if (write_task) prompt += "\n\n" + isolated_workspace_note(english, workspace);

  apply_run_settings(config, task);
  session.config = config;
  delegation::set_delegation_auth(session, delegation::DelegationAuthState::Allowed, "unattended");
  session.agent_id = task.agent_id;
  session.task_id = task.id;
  session.session_id = scheduled_session_name(task.id);
  session.scheduled_context = context_json(context);
  const auto run_root = config::resolve_workspace_root(config);
  if (auto worklog = memory::task_worklog_path(run_root, task.id)) session.worklog_path = *worklog;

  const auto checkpoint = tasks::load_task_checkpoint(task.id);
  const bool resumed = checkpoint && resume_conversation(session, task, *checkpoint);
  if (!resumed) session::services_of(session).start_new_conversation(session, std::nullopt);
  apply_task_run_policy(session, task.run_policy, prompt);

  // Nobody is on the other side of an unattended run: its intent is that of the prompt the task's
  // author wrote, the same as that prompt typed into a chat, never that of the system's
  // instruction, resume wording, workspace note or injected upstream output around it.
  const std::string_view own_words = task.prompt;
  if (resumed) {
    session::process_inbound_message(session, task_resume_text(*checkpoint, prompt, english), {}, 0, own_words);
  } else {
    tasks::save_task_checkpoint(task.id, session.conversation_id, prompt);
    const auto now = session::local_date_time_at(std::chrono::system_clock::now());
    session::process_inbound_message(session, unattended_run_preamble(now, prompt, english) + prompt, {}, 0,
                                     own_words);
  }

  session::TurnRequest request;
  request.task_context = session.scheduled_context;
  request.config = session.config;
  request.agent_profile = *agent;
  if (run_root) request.project_instructions = session::load_project_instructions(run_root);

  if (!resumed) tasks::remove_task_idempotency_file(task.id);
  const tasks::LedgerRef previous_ledger = tasks::open_task_ledger(task.id);

  const SessionUsage before = usage_of(session);
  TaskRunOutcome outcome;
  auto delivered =
      run_scheduled_task(session, request, task, prompt, stop, outcome.tools_used, outcome.tools_rejected);
  session::services_of(session).persist_conversation(session);
  conversation::flush_snapshot_saves();

  const std::uint32_t pushed = session.approval_requests_pushed;
  if (!delivered) {
    const std::string& failure = delivered.error();
    tasks::append_task_audit_line(task, false, inputs.depth, inputs.trigger, outcome.tools_used,
                                  outcome.tools_rejected);
    outcome.output = pushed > 0 ? fmt::format(fmt::runtime(english ? "Waiting for tool approval: {}" : "等待工具授权: {}"), failure)
                                : fmt::format(fmt::runtime(english ? "Execution failed: {}" : "执行失败: {}"), failure);
    outcome.error = failure;
    outcome.waiting_approval = pushed > 0;
  } else if (pushed == 0) {
    tasks::append_task_audit_line(task, true, inputs.depth, inputs.trigger, outcome.tools_used, outcome.tools_rejected);
    outcome.output = std::move(*delivered);
    outcome.success = true;
  } else {
    tasks::append_task_audit_line(task, false, inputs.depth, inputs.trigger, outcome.tools_used,
                                  outcome.tools_rejected);
    outcome.output =
        english ? fmt::format("Waiting for tool approval ({} request(s) sent to the source chat); the task will resume "
                              "automatically after approval.\n\n{}",
                              pushed, *delivered)
                : fmt::format("等待工具授权（{} 项已推送到来源聊天）；批准后将自动续跑。\n\n{}", pushed, *delivered);
    outcome.error = "waiting_approval";
    outcome.waiting_approval = true;
  }
  const SessionUsage after = usage_of(session);
  outcome.prompt_tokens = after.tokens.prompt_tokens - before.tokens.prompt_tokens;
  outcome.completion_tokens = after.tokens.completion_tokens - before.tokens.completion_tokens;
  outcome.total_tokens = after.tokens.total_tokens - before.tokens.total_tokens;
  outcome.cost_usd = after.cost - before.cost;
  outcome.digest_emailed = session.digest_emailed;
  outcome.attempt = 1;

  if (write_task && root) {
    const auto merge =
        delegation::workspace_operations()->merge_back_worktree(root->string(), scheduled_session_name(task.id),
                                                                outcome.success);
    outcome.output += "\n\n";
    outcome.output += merge ? "【隔离工作区】" + merge->message : isolated_workspace_note(english, workspace);
  }
  tasks::restore_current_ledger(previous_ledger);
  return outcome;
}

}  // namespace zelt::scheduled_task
