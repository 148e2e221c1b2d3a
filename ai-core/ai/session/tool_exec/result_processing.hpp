// Result processing: turns the outcome of one tool call into what the conversation and the session
// keep of it. The only place where a call that ran (or was blocked after preparation) gets its
// tool message: the failure message and its follow-up note, or the output after masking, cutting,
// spilling and folding; and the bookkeeping the neighbours rely on (journal, work progress, trace,
// hooks, task board, failure counters, novel-result count). Log target "ai.tool".
//
// Driver thread; owns the session for the call; never fails.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "ai/chat/chat_message.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::session {

struct Session;

// Appends exactly one tool message (role "tool", the call's id and name, the final text) to the
// history and gives a copy of it. `status` receives the UI line of a failure; may be empty.
chat::ChatMessage process_tool_results(Session& session, const chat::ToolCall& call, tools::ToolCallResult result,
                                       const std::function<void(std::string)>& status);

// True when an output that nominally succeeded reports a failure: a shell tool's first line
// "exit=N" with N ≠ 0, or a verification tool's exit code ≠ 0 or failure marker in its first four
// lines.
bool result_reports_failure(std::string_view tool_name, std::string_view text);

// The tool message of a call: role "tool", its id and name, `text` as content.
chat::ChatMessage tool_message(const chat::ToolCall& call, std::string text);

}  // namespace zelt::session
