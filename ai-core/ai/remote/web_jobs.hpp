// The web chat jobs of the remote runtime: one job per chat message of the web console or the
// panel that started a turn, kept in one process-wide table that the console polls, confirms and
// aborts; the busy queue of messages that arrive while a job of their chat runs; and the answers
// to a job's confirmation and watchdog prompts.
//
// A job never runs a turn of its own: its thread hands the turn to the session pool's web turn
// (`WebJobServices::run_web_turn`), which reports back through the `web_job_*` updates below. The
// pool's prompt router, turn interruption and watchdog prompts are reached through the same
// slots. Every function may be called from any thread; the table's mutex is held for one lookup
// or one change and never while a slot runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/session/shared_flag.hpp"
#include "base/error.hpp"

namespace zelt::remote {

using WebJobClock = std::chrono::steady_clock;

enum class WebJobStatus { Pending, NeedsConfirm, Done, Error };

// The wire word of a status ("pending", "needs_confirm", "done", "error").
std::string_view web_job_status_word(WebJobStatus status);

struct PendingWebTool {
  std::string name;
  std::string summary;
};

struct WebJob {
  std::string id;
  std::string session_key;
  std::string conversation_id;
  std::optional<std::string> idempotency_key;
  WebJobStatus status = WebJobStatus::Pending;
  std::optional<std::string> progress;
  std::string stream;
  std::string reasoning;
  // How often the stream was cleared for a new stretch of text; it stops at its largest value.
  std::uint32_t stream_epoch = 0;
  std::vector<PendingWebTool> pending_tools;
  std::string reply;
  std::string error;
  WebJobClock::time_point created{};
  // When the job reached done or error; expiry counts from here, so a long turn keeps its job.
  std::optional<WebJobClock::time_point> finished;
  session::SharedFlag cancel = session::make_flag();
};

// The table holds at most this many jobs; a finished job is dropped this long after it finished.
inline constexpr std::size_t kWebJobLimit = 256;
inline constexpr std::chrono::seconds kWebJobExpiry{600};

// One chat message that starts a job: the configuration copy it runs with (its `active_api_id`
// already the chat's profile), the chat's session key, message and conversation, and its options.
struct WebJobStart {
  config::AiConfig config;
  std::string session_key;
  std::string message;
  std::string conversation_id;
  bool plan_first = false;
  std::optional<std::string> api_id;
  std::optional<std::string> org_id;
  std::optional<std::string> idempotency_key;
};

// What the job thread hands to the session pool: the job and its chat.
struct WebTurnRequest {
  std::string job_id;
  WebJobStart chat;
};

// An open watchdog prompt of a job: a tool that runs long asks whether to keep waiting.
struct WatchdogPrompt {
  std::uint64_t id = 0;
  std::string label;
  std::uint64_t elapsed_secs = 0;
  std::uint64_t hard_remaining_secs = 0;
  std::string kind;  // "abandonable_write" or "read"
  bool allow_abort = false;
};

enum class WatchdogChoice { Abort, Continue };

// The session pool's side of the web jobs. Each slot is filled by the pool at program start; an
// empty slot answers with the built-in below.
struct WebJobServices {
  // Runs the job's turn on the job's thread and reports through the web_job_* updates. Built in:
  // the pooled web turn (web_turn.hpp, run_web_chat_job).
  std::function<void(const WebTurnRequest& request)> run_web_turn;
  // Hands `text` to the pending prompt of the session key; whether it was taken. Built in: the
  // runtime's reply channel of that source (session::deliver_reply).
  std::function<bool(std::string_view session_key, std::string_view text)> deliver_prompt_answer;
  // Whether a confirmation prompt waits for the session key. Built in: the runtime's phase table
  // (session::remote_confirm_pending).
  std::function<bool(std::string_view session_key)> prompt_pending;
  // Interrupts the running turn of the session key. Built in: session::cancel_remote_turn.
  std::function<void(std::string_view session_key)> interrupt_session_turn;
  // The job's open watchdog prompt. Built in: the watchdog table of the web turns (web_turn.hpp).
  std::function<std::optional<WatchdogPrompt>(std::string_view job_id)> open_watchdog_prompt;
  // Hands the choice to the job's open watchdog prompt `prompt_id`; whether one was open. Built
  // in: the watchdog table of the web turns.
  std::function<bool(std::string_view job_id, std::uint64_t prompt_id, WatchdogChoice choice)> answer_watchdog_prompt;
};

// Changes the installed slots. Program start (tests may change them anywhere).
void update_web_job_services(const std::function<void(WebJobServices&)>& change);
// The installed slots with the built-ins in the empty ones.
WebJobServices web_job_services();

// Drops finished jobs past their expiry and, while the table is full, the oldest (WARN "Web Job
// 数量达到上限 256，淘汰最老任务: {id}", ai.remote). Returns the job of the same session key and
// idempotency key when there is one (INFO "source={} key={} existing={}", inbox.duplicate);
// otherwise enters a pending job ("job-" + a version-4 UUID, progress "🧠 Queued…"/"🧠 排队中…"
// by the configuration's prompt language), starts its thread and returns its id. `now` is the
// clock reading the expiry is measured against.
std::string start_web_job(WebJobStart start, WebJobClock::time_point now = WebJobClock::now());

// The view that GET /api/chat/job answers for a job in the table, or nothing.
std::optional<nlohmann::json> web_job_view(std::string_view job_id);
// A job's item in a list of jobs, from its five values: {"age_secs", "id", "progress" (null
// without a progress line), "source", "status"}.
nlohmann::json web_job_view(std::string_view id, std::string_view source, WebJobStatus status,
                            const std::optional<std::string>& progress, std::uint64_t age_secs);

// {"active": unfinished jobs, "jobs": [{"conversation_id","id","progress","session_key","status"}]}.
nlohmann::json web_jobs_summary();

// The job lookups of the interruption.
struct WebJobLookup {
  std::string session_key;
  bool awaiting_confirmation = false;
  session::SharedFlag cancel;
};
std::optional<WebJobLookup> find_web_job(std::string_view job_id);
std::optional<bool> web_job_is_finished(std::string_view job_id);
void set_web_job_progress(std::string_view job_id, std::string_view text);

// The status lines of a source's turn, set on every job of `source` (its session key, exactly)
// that is still running or waiting; each answers whether the source had such a job. The job record
// is the source's progress state: `progress` its status line, `pending_tools` with the
// NeedsConfirm status its pending confirmation, the `stream` and `reasoning` buffers its two
// progress counters and `stream_epoch` its step counter (held at its largest). Texts are English
// when `english`, else Chinese. Any thread; one walk under the table's lock.
//
// "🧠 Thinking…": the pending confirmation dropped; a job whose buffers hold anything starts a new
// step (both emptied, stream_epoch raised).
bool mark_source_thinking(std::string_view source, bool english);
// "🤖 Running parallel delegations…": the pending confirmation dropped.
bool mark_source_delegating(std::string_view source, bool english);
// "Continuing…": the pending confirmation dropped, and always a new step.
bool mark_source_continuing(std::string_view source, bool english);
// "Unrecognized: {reply}; use the buttons or reply 1/2/3"; nothing else changes.
bool mark_source_unrecognised_reply(std::string_view source, bool english, std::string_view reply);
// A tool call that runs long: "⏳ 工具 `{tool}` 已运行 {seconds} 秒仍在执行 —— 可继续等待或中止本轮" in
// both languages; nothing else changes.
bool tool_watchdog_status(std::string_view source, bool english, std::string_view tool_name, std::uint64_t seconds);
// A new reference to the cancel flag (the shared handle) of the source's running or waiting job;
// nothing when it has none.
std::optional<session::SharedFlag> source_shared_handle(std::string_view source);
// Records the conversation the job's turn settled in (a turn may start a new one); the job's view
// names it from then on. Nothing for a job that does not exist or a blank id.
void set_web_job_conversation(std::string_view job_id, std::string_view conversation_id);

// The id of a pending or awaiting job of the session key, or nothing.
std::optional<std::string> active_web_job_id(std::string_view session_key);

// Whether the job is held and its interrupt (cancel) flag is set.
bool web_job_interrupted(std::string_view job_id);

// The stream bookkeeping of the turn's event tap, by source: each walks the table once under its
// lock and changes every running job (not waiting, not finished) of `source`. Text is kept for
// "web:" and "openai:" sources, reasoning for "web:" only; an empty piece changes nothing.
void append_web_job_text(std::string_view source, std::string_view piece);
void append_web_job_reasoning(std::string_view source, std::string_view piece);
// The end of a streaming round: both buffers emptied and stream_epoch raised (held at its largest).
void reset_web_job_round(std::string_view source);

// The job thread's reports, each a change of one job (nothing for a job no longer held).
void web_job_append_stream(std::string_view job_id, std::string_view text);
void web_job_append_reasoning(std::string_view job_id, std::string_view text);
// Clears stream and reasoning for a new stretch and raises stream_epoch (held at its largest).
void web_job_clear_stream(std::string_view job_id);
void web_job_await_confirmation(std::string_view job_id, std::vector<PendingWebTool> tools);
void web_job_resume(std::string_view job_id);
void web_job_finish(std::string_view job_id, std::string reply);
void web_job_fail(std::string_view job_id, std::string error);

// Whether a job of the session key waits for a tool confirmation.
bool web_source_awaits_confirm(std::string_view session_key);
// Puts a waiting job back to running (its pending tools cleared) and shows `progress`.
void resume_web_chat_job(std::string_view job_id, std::string_view progress);

// Whether a job of the session key awaits confirmation and `message`, trimmed and not empty, was
// handed to that session's pending prompt.
bool answer_remote_prompt(std::string_view session_key, std::string_view message);

// Queues `message` for the running job of the session key and gives the steering reply
// {"conversation_id","job_id","notice","status":"steering_accepted"}; a repeated idempotency key
// within 600 s, a full queue (32) and too many queues (256) are handled here, the reply the same.
nlohmann::json queue_busy_web_message(std::string_view session_key, std::string_view message, std::string_view job_id,
                                      std::optional<std::string_view> idempotency_key,
                                      WebJobClock::time_point now = WebJobClock::now());
// The messages waiting for the session key, oldest first, taken out of the queue (the pool's).
std::vector<std::string> take_busy_web_messages(std::string_view session_key);

// The abort of POST /api/chat/abort: the cancel flag, "6" to a pending prompt or the session's
// turn interrupted, the progress "⏹ Interrupting…"/"⏹ 正在中断…". Failure texts by the runtime's
// prompt language: unknown job, finished job.
Result<void> interrupt_remote_turn(std::string_view job_id);

// The shutdown of the server: interrupt_remote_turn for every job still running or waiting, so
// that no turn starts another model request (a running tool call may end first). How many were
// interrupted. Any thread.
std::size_t interrupt_unfinished_remote_turns();

// The answer of POST /api/chat/confirm: a "watchdog:<action>:<id>" command or a confirmation
// answer, with the refusal texts by the runtime's prompt language.
Result<void> handle_watchdog_action(std::string_view job_id, std::string_view command);

// Whether the fixed texts of the runtime are English (its configuration snapshot says `en`).
bool remote_texts_english();

// Empties the table and the busy queues. Tests only.
void clear_web_jobs_for_tests();

}  // namespace zelt::remote
