// Keeps a long unattended run's history within the model's context: tool results over 3,500
// characters are cut with a note, and once the history passes 90,000 characters (or the caller
// forces it, before retrying a round whose request failed) the older part gives way to one short
// note, the first message and the most recent ones kept, the kept tail starting at a message the
// user typed. Runs on the thread that runs the session's turn, between rounds.
#pragma once

#include <cstddef>
#include <string_view>

namespace zelt::session {
struct Session;
}

namespace zelt::scheduled_task {

inline constexpr std::size_t kKeptToolResultChars = 3500;
inline constexpr std::string_view kToolResultCutNote = "\n\n…（定时任务：工具结果已截断，请基于摘要继续）";
inline constexpr std::string_view kMovedOutNote =
    "（系统：较早的工具调用结果已移出上下文。请根据最近工具结果继续任务，勿重复已完成检索。）";

enum class TrimForce { IfLarge, Always };

// Trims `session`'s history in place as described above; a history shared with another holder is
// copied before it changes. A history of fewer than 7 messages is never cut.
void trim_task_context(session::Session& session, TrimForce force);

}  // namespace zelt::scheduled_task
