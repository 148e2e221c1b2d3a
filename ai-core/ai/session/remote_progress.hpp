// Progress lines for the chat that started the running turn: plan step lines, short check notes
// and the plan itself. They go through the session's remote sink while the turn has a remote
// source; a local turn, or a build in which no chat channel runs (no sink attached), sends
// nothing. Texts are trimmed, an empty one is never sent, and a long one is cut to 480
// characters. On the session's thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelt::session {

struct Session;

// The most characters one progress text carries to a chat.
inline constexpr std::size_t kProgressTextLimit = 480;

// Sends "📋 {text}" and logs it (INFO, target "remote.progress").
void send_tool_progress(Session& session, std::string_view text);

// Sends "{prefix} {text}"; the prefix is one emoji ("🔍", "🧭", "🤖").
void send_progress_note(Session& session, std::string_view prefix, std::string_view text);

// The plan as chat text: its progress line, then one line per step ("{mark} {description}" with
// " → {tool}" when a tool is expected, "❌ {description}: {reason}" for a failed step). Empty
// without a plan.
std::string render_plan_for_channels(const Session& session);

// Sends "执行计划\n{text}" ("Execution plan\n{text}" in English).
void push_plan_to_channels(Session& session, std::string_view text);

}  // namespace zelt::session
