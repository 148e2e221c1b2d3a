// Keeps repeated tool calls from running: the same call twice in one reply, a background job
// polled again and again, an identical call repeated across replies, a scheduled task's second
// mail. The batch executor detects a repeated batch when a batch starts, filters each prepared
// call, records the kept ones and forgets reads after a successful write. A refused call never
// runs but gets a tool message saying plainly that nothing was executed, and a "skipped" journal
// entry. Driver thread; log target "ai.tool".
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "ai/chat/chat_message.hpp"

namespace zelt::session {

struct Session;

struct PreparedToolCall;

// What one batch's filter keeps between its calls.
struct BatchFilterScope {
  std::unordered_set<std::string> signatures;
  bool mail_in_batch = false;
};

// The identity of a call for every repetition rule: the name as the model wrote it, a colon and
// the arguments' compact JSON (object keys sorted, so the order the model wrote them in does not
// matter). Reading tools therefore begin with "read_file:", "search:" and the like.
std::string tool_call_signature(std::string_view name, const nlohmann::json& arguments);

// Counts one refused repetition in the session's repetition counters: shell commands by their
// command ("command:{command}"), background-shell polls by their task ("poll:{task_id}"), every
// other call by its signature.
void note_refused_repeat(Session& session, std::string_view name, const nlohmann::json& arguments);

// `check_bg_shell`, and `bg_shell` with `action` "check".
bool is_polling_call(std::string_view name, const nlohmann::json& arguments);

// How many identical calls the recent-call history may hold before a new one is refused.
std::size_t repeat_limit(std::string_view name, const nlohmann::json& arguments);

// Updates the last batch signature, the ring and the repeated-batch count from the reply's calls;
// `signatures` are the calls' signatures in reply order. A batch of polling calls only resets.
void detect_repeated_batch(Session& session, std::span<const chat::ToolCall> calls,
                           std::span<const std::string> signatures);

// Nothing when the call may run; else its tool message, already appended to the history: the
// recorded result of a resumed turn's finished call (replayed), or a refusal journalled "skipped".
std::optional<chat::ChatMessage> filter_batch_call(Session& session, BatchFilterScope& scope,
                                                   const PreparedToolCall& call);

// Appends `signature` to the recent-call history, emptying it first for a call that may change
// things (anything but a catalogue tool of kind Read or WebSearch, a polling call and an
// `mcp_call` that needs no confirmation).
void record_call_signature(Session& session, std::string_view name, const nlohmann::json& arguments,
                           const std::string& signature);

// Drops the signatures of reading calls from the recent-call history.
void forget_reads_after_write(Session& session);

// Journals the call "skipped" with `reason`, appends the refusal's tool message to the history and
// gives a copy of it.
chat::ChatMessage refuse_tool_call(Session& session, std::string_view call_id, std::string_view name,
                                   const nlohmann::json& arguments, std::string_view reason);

// The news-or-briefing and mail-delivery readings of a task prompt, owned by the tasks subsystem.
// Until it installs them no prompt reads as such, so the search budget never runs out.
struct TaskPromptReadings {
  std::function<bool(std::string_view prompt)> is_news_briefing_task;
  std::function<bool(std::string_view prompt)> asks_mail_delivery;
};
void install_task_prompt_readings(TaskPromptReadings readings);

// Whether a scheduled task's further web searches are refused: not after its mail went out, not
// in a batch with `send_email`, only for a news task delivered by mail, and then when more than 5
// searches were made (in the batch or in the conversation's assistant messages).
bool task_search_budget_exhausted(std::string_view task_prompt, std::span<const std::string> batch_tool_names,
                                  std::span<const chat::ChatMessage> messages, bool mail_sent);

}  // namespace zelt::session
