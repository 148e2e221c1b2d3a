// A console chat message as a turn of the conversation's pooled session: the web job's body (the
// answers that need no turn first, then the pooled web turn, then the job ended with the reply)
// and the pooled web turn itself, which runs the session's tool rounds on the job's thread with
// the pool entry's lock held for the whole turn, confirmation waits included. Answers, polls and
// aborts never need that lock: they go through the phase table and the job table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ai/config/ai_config.hpp"
#include "ai/remote/web_jobs.hpp"
#include "ai/session/pending_confirm.hpp"
#include "ai/session/remote_runtime.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::remote {

// The job context of one pooled web turn (borrowed for the call).
struct WebTurnJob {
  std::string source;
  std::string text;
  std::string job_id;
  std::optional<std::string> org_id;
  std::optional<std::string> api_profile_id;
  bool plan_mode = false;
  bool english = false;
  // Out: set when the turn cannot start; the job fails with it.
  std::optional<std::string> error;
  // Out: the turn's reply.
  std::string output;
};

// The watchdog table: the pending-confirmation slot of each job's running turn, through which a
// slow tool's question reaches the job's view and the console's answer reaches the tool. Any
// thread.
void register_web_chat_job_watchdog(std::string_view job_id, std::shared_ptr<session::PendingConfirmSlot> slot);
void clear_web_chat_job_watchdog(std::string_view job_id);
// The watchdog question the job's turn shows now, or nothing.
std::optional<WatchdogPrompt> web_chat_job_watchdog_prompt(std::string_view job_id);
// Hands the choice to the job's question `prompt_id`; false when no such question is open.
bool answer_web_chat_job_watchdog(std::string_view job_id, std::uint64_t prompt_id, WatchdogChoice choice);

// The number of web chat jobs queued or running.
std::size_t count_active_web_chat_jobs();
// Tells every running remote turn to take the configuration again (the runtime's reload epoch
// raised too, which the web turns read); how many turns and web jobs were told.
std::size_t notify_sessions_reload();

// When the runtime's configuration `generation` is not the one the job saw last (`seen`): reloads
// the job session's configuration (session::hot_reload_config, which keeps the session's
// `authorized_roots` and `project_root`), logs INFO "Web Job 热重载配置 generation={generation}:
// {reload report}" under "ai.remote" and records the generation in `seen`. Nothing when they are
// equal. The thread that owns the session.
void log_web_job_config_reload(std::uint64_t generation, session::Session& session, std::uint64_t& seen);

// A web turn's reply as the console shows it: "[{agent name}] {text}", the name that of the
// built-in profile of the session's agent, else of its configured agent, else the agent id; an
// empty or placeholder reply ("✓ 完成", "（无回复）", "…项操作待确认") replaced by the last
// substantive assistant text, else "操作已完成（模型未生成文字总结，可在 AI 面板查看详情）". With
// the session's `remote_web_reply_title` on the conversation's title (or "对话") follows the name:
// "[{} · {}] {}".
std::string label_web_reply(const session::Session& session, std::string_view reply);

// Runs the job's turn in the source's pooled session (see the header comment). When a chat turn
// has taken the session out, nothing happens and the output stays empty.
void run_pooled_web_turn(const std::shared_ptr<session::RemoteRuntime>& runtime, const config::AiConfig& config,
                         WebTurnJob& job);

// Ends a job: its watchdog slot (the job's hold on its session) dropped, its source's phase
// returned to Idle with the reason "web_job_done" or "web_job_error", then the job Done with
// `text` or Error with `message`. For a job no longer held nothing changes. Any thread; the job
// table's lock is taken for each step alone.
void finish_web_job_done(session::RemoteRuntime& runtime, std::string_view job_id, std::string text);
void finish_web_job_error(session::RemoteRuntime& runtime, std::string_view job_id, std::string message);

// The answers a web chat message gets without a turn, tried in this order: the pairing gate of the
// source, the slash commands that need no session (slash::run_session_free_command; the console's
// user is the agent's operator), the pool's own commands, the team rooms' chat commands.
// `trimmed` is the message without its surrounding white space.
std::optional<std::string> web_job_early_answer(const std::shared_ptr<session::RemoteRuntime>& runtime,
                                                const config::AiConfig& config, std::string_view source,
                                                std::string_view trimmed);

// The web job's body on its thread, with the job's source as the thread's outbound-media target
// throughout: an early answer (web_job_early_answer) ends the job done; otherwise a
// "remote_message" task event is recorded (the scheduler woken) and the pooled web turn runs on
// the trimmed text, whose empty output becomes "（无回复）" and an interrupted job's "⏹ 对话已中断。"
// (English by the configuration's prompt language), the turn's error failing the job. A crash
// fails the job with "内部错误：任务处理异常（已记录）" and an ERROR line.
void run_web_chat_job(const WebTurnRequest& request);

}  // namespace zelt::remote
