// The repair of a tool batch that was cut short: providers refuse a history in which a tool call
// of an assistant message has no tool answer, and an interrupted or early-closed batch leaves such
// calls behind. The repair answers each of them with a fixed "interrupted" text in its place.
// Session's thread.
#pragma once

#include <string>
#include <string_view>

#include "ai/session/conversation_buffers.hpp"

namespace zelt::session {

struct Session;

// The answer of an unanswered call: the reason and the call's function name in one line.
std::string interrupted_call_answer(std::string_view reason, std::string_view function_name);

// Gives every tool call of an assistant message that no tool message answers (role exactly
// "tool" with its id as `tool_call_id`; compared byte for byte) the interrupted answer: a tool
// message with that id, a text content and nothing else, inserted after the call's assistant
// message and the tool messages that follow it. Calls of one message keep their answers in the
// order of insertion from the last call backwards, so the answer of a later call stands first.
// Gives the number of answers inserted.
std::size_t repair_unanswered_calls(History& history, std::string_view reason);

// The repair on the session's API history; when it inserted answers it logs WARN under
// "ai.session": "为 {n} 个未应答的 tool_call 补了「已中断」结果（{reason}）". Nothing is copied or
// logged when every call is answered.
void repair_tool_batch(Session& session, std::string_view reason);

}  // namespace zelt::session
