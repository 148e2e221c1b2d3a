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

// The web job's body on its thread: a read-only remote command or the pool's command answers the
// job; otherwise the pooled web turn, whose empty output becomes "（无回复）" and a cancelled job's
// "⏹ 对话已中断。" (English by the configuration's prompt language). The source's phase is cleared
// at the end ("web_job_done" or "web_job_error"); a crash fails the job with "内部错误：任务处理
// 异常（已记录）" and an ERROR line.
void run_web_chat_job(const WebTurnRequest& request);

}  // namespace zelt::remote
