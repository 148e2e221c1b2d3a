#include "ai/remote/web_turn.hpp"

#include <exception>
#include <mutex>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/agents/builtin_agents.hpp"
#include "ai/provider/routing/plan_mode_prefix.hpp"
#include "ai/provider_error/api_error.hpp"
#include "ai/remote/confirm.hpp"
#include "ai/remote/inbound.hpp"
#include "ai/remote/pool.hpp"
#include "ai/remote/telegram_pairing.hpp"
#include "ai/remote/turn_texts.hpp"
#include "ai/remote/web_confirm.hpp"
#include "ai/session/active_conversation.hpp"
#include "ai/session/confirm_reply.hpp"
#include "ai/session/conversation_switch.hpp"
#include "ai/session/delegation/round/delegation_drive.hpp"
#include "ai/session/hot_reload.hpp"
#include "ai/session/model_step.hpp"
#include "ai/session/outbound_media_target.hpp"
#include "ai/session/project_instructions.hpp"
#include "ai/session/remote_phase.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_binding.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/turn_loop.hpp"
#include "ai/slash/session_free.hpp"
#include "ai/tasks/task_events.hpp"
#include "ai/tasks/task_run_output.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "task-governor/scheduler_wake.hpp"

namespace zelt::remote {

namespace {

constexpr std::string_view kWebTurnLog = "ai.remote";
// A turn continues after answered calls at most this often.
constexpr int kMaxWebPasses = 24;

std::string by(bool english, std::string_view en, std::string_view zh) { return std::string(english ? en : zh); }

std::string interrupted(bool english) { return by(english, "⏹ Conversation interrupted.", "⏹ 对话已中断。"); }

// The job's view of the turn: the streamed text and reasoning, a new stretch after each
// streaming round, and the loop's status lines.
session::TurnSink job_sink(std::string source, std::string job_id) {
  return [source = std::move(source), job_id = std::move(job_id)](const session::TurnEvent& event) {
    if (const auto* status = std::get_if<session::TurnEvent::Status>(&event.value)) {
      if (status->text == "__streaming_round_end__")
        reset_web_job_round(source);
      else if (!status->text.empty())
        set_web_job_progress(job_id, status->text);
      return;
    }
    const auto& stream = std::get<provider::StreamEvent>(event.value);
    if (const auto* text = std::get_if<provider::StreamEvent::TextDelta>(&stream.value))
      append_web_job_text(source, text->text);
    else if (const auto* reasoning = std::get_if<provider::StreamEvent::ReasoningDelta>(&stream.value))
      append_web_job_reasoning(source, reasoning->text);
  };
}

// Saved, published as the desktop's pair, the web entry moved to the session's conversation, and
// the job of a console chat told which conversation it ended in.
void settle_conversation(session::RemoteRuntime& runtime, session::Session& session, const WebTurnJob& job) {
  session::persist_conversation(session);
  session::set_active_conversation(runtime, session.agent_id, session.conversation_id);
  rekey_web_pool_session(runtime, job.source, session.agent_id, session.conversation_id);
  if (job.source.starts_with("web:")) set_web_job_conversation(job.job_id, session.conversation_id);
}

struct WatchdogTable {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<session::PendingConfirmSlot>, std::less<>> slots;  // guarded by mu
};

WatchdogTable& watchdogs() {
  static WatchdogTable table;
  return table;
}

std::shared_ptr<session::PendingConfirmSlot> watchdog_slot(std::string_view job_id) {
  std::lock_guard lock(watchdogs().mu);
  const auto found = watchdogs().slots.find(job_id);
  return found == watchdogs().slots.end() ? nullptr : found->second;
}

enum class WaitEnd { Settled, Finished };

// The confirmation wait of one turn, until no call is pending or the turn ends (output set).
WaitEnd wait_for_confirmations(session::RemoteRuntime& runtime, session::Session& session, WebTurnJob& job,
                               const session::SharedFlag& cancel) {
  while (!session.pending_tool_calls.empty()) {
    const auto channel = session::open_channel(runtime.phases, job.source);
    (void)mark_job_awaiting_confirm(job.job_id, session.pending_tool_calls, job.english);
    const auto answer =
        wait_remote_reply(runtime, session, job.source, channel, session.config.task.remote_confirm_timeout_secs);
    if (!answer) {
      session::clear_channel(runtime.phases, job.source, "web_confirm_timeout");
      settle_conversation(runtime, session, job);
      job.output = confirm_timeout_notice(session.config);
      return WaitEnd::Finished;
    }
    if (cancel && cancel->load()) {
      session::clear_channel(runtime.phases, job.source, "web_confirm_cancel");
      settle_conversation(runtime, session, job);
      job.output = interrupted(job.english);
      return WaitEnd::Finished;
    }
    (void)mark_source_continuing(job.source, job.english);
    // A new instruction typed meanwhile dropped the calls (and delivered the abort answer): the
    // turn goes on with it.
    if (session.pending_tool_calls.empty()) break;
    if (!session::apply_confirm_reply_text(session, *answer)) {
      (void)mark_source_unrecognised_reply(job.source, job.english, *answer);
      continue;
    }
    if (session.pending_tool_calls.empty() && session.parked.paused_after_reject) {
      // The answer declined and the turn stops here.
      settle_conversation(runtime, session, job);
      job.output = session.parked.reject_pause_notice.value_or(
          by(job.english, "⏸ Permission request declined. Send a new message to continue.",
             "⏸ 已拒绝权限申请。请发送新消息继续对话。"));
      return WaitEnd::Finished;
    }
  }
  return WaitEnd::Settled;
}

// The delegations with work to do run their rounds outside the model's steps, as the terminal
// runs them after a pass: the job shows they are at work, its cancel flag stops the sub-agents,
// and the receipts of queued control actions become the job's progress.
void drive_pending_delegations(session::Session& session, const WebTurnJob& job, const session::SharedFlag& cancel) {
  (void)mark_source_delegating(job.source, job.english);
  delegation::run_background_delegations(
      session, delegation::PoolWaitHost{cancel},
      {.each_iteration = {}, .notice = [&](std::string text) { set_web_job_progress(job.job_id, std::move(text)); }});
}

void run_turn_in_entry(const std::shared_ptr<session::RemoteRuntime>& runtime, session::Session& session,
                       WebTurnJob& job) {
  // The team room of the chat records the message when the turn starts (the session loop does it
  // for every remote turn, with the room's role, organisation and tenant), so not here too.
  if (job.org_id && !base::trim_unicode_space(*job.org_id).empty()) {
    if (auto bound = session::resolve_session_org_binding(session, *job.org_id); !bound) {
      job.error = fmt::format("绑定 org `{}` 失败: {}", *job.org_id, bound.error().message);
      return;
    }
  }
  if (job.api_profile_id)
    for (const auto& profile : session.config.api_profiles)
      if (profile.id == *job.api_profile_id) session.config.active_api_id = profile.id;
  if (job.plan_mode) session.plan_mode = true;
  bool side_question = false;
  std::string text = provider::take_plan_mode_prefix(side_question, job.text);
  if (side_question) session.plan_mode = true;
  session::process_inbound_message(session, text, {}, 0);

  const config::AgentProfile profile = pool_session_agent_profile(session);
  std::optional<std::filesystem::path> root;
  if (session.config.project_root) root = std::filesystem::path(*session.config.project_root);
  const auto instructions = session::load_project_instructions(root);
  const auto handle = source_shared_handle(job.source);
  const session::SharedFlag cancel = handle && *handle ? *handle : session::make_flag();
  std::uint64_t epoch = runtime->reload_epoch.load();
  register_web_chat_job_watchdog(job.job_id, session.pending_confirm_slot);
  // Between the steps of a round the messages typed meanwhile reach the turn as steering; a slow
  // tool's question becomes the job's status line (the console answers it through the watchdog
  // table), its retraction changes nothing.
  session::attach_session_sinks(
      session, nullptr, [&] { (void)drain_web_busy_messages(*runtime, session, job.source, false); },
      [runtime, source = job.source](const session::PendingConfirm& asked) {
        std::optional<std::pair<std::string, std::uint64_t>> tool_seconds;
        if (!asked.prompt.empty()) tool_seconds.emplace(asked.prompt, asked.elapsed_secs);
        forward_tool_watchdog_notice(source, *runtime, tool_seconds);
      });
  session.remote_source_present = true;
  session.remote_source = job.source;

  // The model's answer while delegations it started still had work: once they have all ended
  // the model answers again with their results; otherwise this answer is the turn's.
  std::optional<std::string> answer_before_delegations;
  for (int pass = 0; pass < kMaxWebPasses && job.output.empty(); ++pass) {
    log_web_job_config_reload(runtime->reload_epoch.load(), session, epoch);
    if (cancel->load()) {
      job.output = interrupted(job.english);
      break;
    }
    (void)drain_web_busy_messages(*runtime, session, job.source, false);
    (void)mark_source_thinking(job.source, job.english);
    if (session.pending_tool_calls.empty() && session.parked.delegation_resume_pending) {
      drive_pending_delegations(session, job, cancel);
      if (cancel->load()) {
        job.output = interrupted(job.english);
        break;
      }
      // A sub-agent's call waits for the user: answered, the next pass drives its delegation on.
      if (!session.pending_tool_calls.empty()) {
        if (wait_for_confirmations(*runtime, session, job, cancel) == WaitEnd::Finished) break;
        continue;
      }
      // Ended before the model's step: its next request carries the results, so the turn need
      // not go on once more for "all delegations done".
      if (!answer_before_delegations && session.active_delegations.empty())
        session.delegation_results_ready = session.delegation_any_failed = false;
    }
    if (answer_before_delegations) {
      if (!session.delegation_results_ready || !session.active_delegations.empty()) {
        job.output = label_web_reply(session, *answer_before_delegations);
        settle_conversation(*runtime, session, job);
        break;
      }
      answer_before_delegations.reset();
      session::process_inbound_message(session, session::choose_continuation_prompt(session), {}, 2);
    }
    session::TurnRequest request;
    request.config = session.config;
    request.agent_profile = profile;
    request.project_instructions = instructions;
    request.remote_source = job.source;
    const auto outcome = session::run_tool_rounds(session, request, job_sink(job.source, job.job_id), cancel);
    if (!outcome) {
      session::persist_conversation(session);
      job.output = cancel->load() ? interrupted(job.english)
                                  : fmt::format(fmt::runtime(by(job.english, "\nAI error: {}", "AI 错误：{}")),
                                                provider::fmt_api_error(outcome.error()));
      break;
    }
    if (!session.pending_tool_calls.empty()) {
      if (wait_for_confirmations(*runtime, session, job, cancel) == WaitEnd::Finished) break;
      // A new instruction that dropped the waiting calls is what the next round answers.
      if (std::string queued = std::exchange(session.queued_user_message, {}); !base::is_unicode_blank(queued))
        session::process_inbound_message(session, queued, {}, 0);
      continue;  // the model goes on with the answered calls
    }
    if (session.parked.delegation_resume_pending) {
      answer_before_delegations = *outcome;
      continue;  // the next pass drives the delegations the turn left
    }
    const std::string& final_text = *outcome;
    job.output = label_web_reply(session, final_text);
    settle_conversation(*runtime, session, job);
  }
  if (job.output.empty() && answer_before_delegations) {
    job.output = label_web_reply(session, *answer_before_delegations);
    settle_conversation(*runtime, session, job);
  }
  session.remote_source_present = false;
  session.remote_source.clear();
  session::attach_session_sinks(session, nullptr, nullptr, nullptr);
  session.pending_confirm_slot->clear();
  clear_web_chat_job_watchdog(job.job_id);
}

}  // namespace

void log_web_job_config_reload(std::uint64_t generation, session::Session& session, std::uint64_t& seen) {
  if (generation == seen) return;
  const std::string report = session::hot_reload_config(session, session.config.project_root);
  log::info(kWebTurnLog, fmt::format("Web Job 热重载配置 generation={}: {}", generation, report));
  seen = generation;
}

std::string label_web_reply(const session::Session& session, std::string_view reply) {
  std::string name = session.agent_id;
  bool named = false;
  for (const auto& profile : agents::builtin_agent_profile(session.config.prompt_language))
    if (profile.id == session.agent_id) {
      name = profile.name;
      named = true;
      break;
    }
  if (!named)
    for (const auto& profile : session.config.custom_agents)
      if (profile.id == session.agent_id) {
        name = profile.name;
        break;
      }
  std::string text(base::trim_unicode_space(reply));
  if (tasks::is_placeholder_output(text)) {
    const auto last = last_reply_text(session);
    text = last ? std::string(base::trim_unicode_space(*last)) : "操作已完成（模型未生成文字总结，可在 AI 面板查看详情）";
  }
  if (!session.config.remote.remote_web_reply_title) return fmt::format("[{}] {}", name, text);
  std::string title = "对话";
  for (const auto& meta : session.conversations)
    if (meta.id == session.conversation_id && !base::trim_unicode_space(meta.title).empty())
      title = std::string(base::trim_unicode_space(meta.title));
  return fmt::format("[{} · {}] {}", name, title, text);
}

void register_web_chat_job_watchdog(std::string_view job_id, std::shared_ptr<session::PendingConfirmSlot> slot) {
  std::lock_guard lock(watchdogs().mu);
  watchdogs().slots.insert_or_assign(std::string(job_id), std::move(slot));
}

void clear_web_chat_job_watchdog(std::string_view job_id) {
  std::lock_guard lock(watchdogs().mu);
  if (auto found = watchdogs().slots.find(job_id); found != watchdogs().slots.end()) watchdogs().slots.erase(found);
}

std::optional<WatchdogPrompt> web_chat_job_watchdog_prompt(std::string_view job_id) {
  const auto slot = watchdog_slot(job_id);
  if (!slot) return std::nullopt;
  const auto shown = slot->current();
  // A shown question without an answer yet; its id is never 0.
  if (!shown || shown->request_id == 0 || shown->decision) return std::nullopt;
  return WatchdogPrompt{shown->request_id,
                        shown->prompt,
                        shown->elapsed_secs,
                        shown->remaining_secs,
                        shown->kind == session::WatchdogKind::AbandonableWrite ? "abandonable_write" : "read",
                        shown->allow_abort};
}

bool answer_web_chat_job_watchdog(std::string_view job_id, std::uint64_t prompt_id, WatchdogChoice choice) {
  const auto slot = watchdog_slot(job_id);
  const auto decision = choice == WatchdogChoice::Abort ? session::WatchdogChoiceValue::Stop
                                                        : session::WatchdogChoiceValue::KeepWaiting;
  return slot && session::answer_pending_confirm(*slot, prompt_id, static_cast<std::uint8_t>(decision));
}

std::size_t count_active_web_chat_jobs() {
  return web_jobs_summary()["active"].get<std::size_t>();
}

std::size_t notify_sessions_reload() {
  return session::broadcast_remote_reload(*session::remote_runtime(), count_active_web_chat_jobs());
}

void run_pooled_web_turn(const std::shared_ptr<session::RemoteRuntime>& runtime, const config::AiConfig& config,
                         WebTurnJob& job) {
  access_pool_entry(runtime, job.source, config, [&](session::PoolSession& entry) {
    if (entry.session) run_turn_in_entry(runtime, *entry.session, job);
  });
}

void finish_web_job_done(session::RemoteRuntime& runtime, std::string_view job_id, std::string text) {
  clear_web_chat_job_watchdog(job_id);
  if (const auto job = find_web_job(job_id)) session::clear_channel(runtime.phases, job->session_key, "web_job_done");
  web_job_finish(job_id, std::move(text));
}

void finish_web_job_error(session::RemoteRuntime& runtime, std::string_view job_id, std::string message) {
  clear_web_chat_job_watchdog(job_id);
  if (const auto job = find_web_job(job_id)) session::clear_channel(runtime.phases, job->session_key, "web_job_error");
  web_job_fail(job_id, std::move(message));
}

std::optional<std::string> web_job_early_answer(const std::shared_ptr<session::RemoteRuntime>& runtime,
                                                const config::AiConfig& config, std::string_view source,
                                                std::string_view trimmed) {
  if (auto refused = check_sender_pairing(config, source)) return refused;
  if (auto reply = slash::run_session_free_command(trimmed)) return reply;
  if (auto reply = handle_pool_command(runtime, source, config, trimmed)) return reply;
  return handle_team_im_command(config, source, trimmed);
}

void run_web_chat_job(const WebTurnRequest& request) {
  const auto runtime = session::remote_runtime();
  const WebJobStart& chat = request.chat;
  const std::string& source = chat.session_key;
  const bool english = chat.config.prompt_language == config::PromptLanguage::En;
  // Media a tool of this job generates goes to the job's chat, for as long as the job runs.
  session::set_outbound_media_target(source, *runtime);
  struct MediaTargetEnd {
    const std::string& source;
    const session::RemoteRuntime& runtime;
    ~MediaTargetEnd() { session::clear_outbound_media_target_if(source, runtime); }
  } media_target_end{source, *runtime};
  try {
    const std::string trimmed(base::trim_unicode_space(chat.message));
    if (auto early = web_job_early_answer(runtime, chat.config, source, trimmed)) {
      finish_web_job_done(*runtime, request.job_id, std::move(*early));
      return;
    }
    // Tasks that a remote message triggers wake for it.
    tasks::notify_task_event(tasks::task_trigger::RemoteMessage{});
    governor::wake_scheduler();
    WebTurnJob job;
    job.source = source;
    job.text = trimmed;
    job.job_id = request.job_id;
    job.org_id = chat.org_id;
    job.api_profile_id = chat.api_id;
    job.plan_mode = chat.plan_first;
    job.english = english;
    run_pooled_web_turn(runtime, chat.config, job);
    if (job.error) {
      finish_web_job_error(*runtime, request.job_id, *job.error);
      return;
    }
    // An interrupt replaces whatever partial answer the turn left.
    std::string reply = web_job_interrupted(request.job_id) ? interrupted(english) : std::move(job.output);
    if (reply.empty()) reply = by(english, "(no reply)", "（无回复）");
    finish_web_job_done(*runtime, request.job_id, std::move(reply));
  } catch (const std::exception& error) {
    log::error(kWebTurnLog, fmt::format("Web Job 处理异常: {}: {}", request.job_id, error.what()));
    finish_web_job_error(*runtime, request.job_id, "内部错误：任务处理异常（已记录）");
  }
}

}  // namespace zelt::remote
