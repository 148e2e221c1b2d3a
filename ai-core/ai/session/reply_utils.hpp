// Small operations the response step and the tool batch use on a model reply and its calls: the
// warning for git commands that would commit the agent's own record files, tidying a reply's
// white space, one phrase naming a reply's tools, a redacted preview, the notice for an empty
// reply, reading plan evidence the model wrote, and the work-log note about tasks left open at
// the end of a turn. Pure except where said; any thread unless a session is passed.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/chat/chat_message.hpp"
#include "ai/tasks/execution_plan.hpp"
#include "ai/tasks/plan_evidence.hpp"

namespace zelt::session {

struct Session;

// The warning for a git add/commit/push/stage that names the agent's record files (AGENTS.md,
// CLAUDE.md, AGENT.md, .zelt-agent; case-sensitive) or takes everything (-a, -am, --all, "add .",
// "add *"); none otherwise.
std::optional<std::string> git_record_files_warning(std::string_view command);

// Trimmed; lines without trailing white space; runs of blank lines as one empty line; leading
// white space of a line kept.
std::string tidy_reply_text(std::string_view text);

// The non-empty tool names in order: "工具" for none, up to three joined by " · ", else the first
// two and "等 {n} 项".
std::string tool_names_phrase(std::span<const chat::ToolCall> calls);

// The text with secrets redacted (a JSON object's string values, else the plain text) cut to 200
// characters.
std::string redacted_preview(std::string_view text);

// The catalogue ids of the empty-reply notices.
inline constexpr std::string_view kReplyEmptyId = "common-core-reply-empty";
inline constexpr std::string_view kReplyFilteredId = "common-core-reply-filtered";
inline constexpr std::string_view kReplyTruncatedId = "common-core-reply-truncated";

// The notice for a reply that came back empty, by finish reason ("content_filter", "length",
// other); the last also logs the WARN "空回复，finish_reason={}" under "ai.session".
std::string empty_reply_notice(bool english, std::string_view finish_reason);

// Evidence for a plan step the model wrote (tasks/plan_evidence.hpp).
using tasks::parse_plan_evidence;

// One entry of the work log.
struct WorkLogEntry {
  std::string conclusion;
  std::string next_step;
  std::string source;
  bool operator==(const WorkLogEntry&) const = default;
};

// The entry for the task-board tasks still in progress at the end of a turn that got no
// conclusion in it (no new detail since the user's message); none when there are none.
std::optional<WorkLogEntry> unfinished_tasks_entry(const Session& session);

// Appends the unfinished-tasks entry to the session's work log (session_worklog.hpp); nothing
// when no task is left open. Session thread.
void note_unfinished_tasks(const Session& session);

}  // namespace zelt::session
