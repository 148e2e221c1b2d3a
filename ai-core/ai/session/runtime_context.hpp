// The runtime context: one block of what is true right now (the agent spoken as, the workflow
// rules, the memory context with the task board as its task panel, the feedback of finished
// background shells, the plan and contract, the team's recent results, the task anchor, tool and
// output limits, the project, a missing ripgrep, hints about paths and goals, plan mode, the tail
// of the work log), built before every model request and injected behind the volatile marker
// into the newest user message of the copy that is sent, never into the session's own history
// (so the system prompt stays the same from request to request). The block is cached in the
// session under the SHA-256 of its inputs; the inputs include the current time to the second, so
// a block is reused only within one second (an immediate retry).
//
// Sources not in this build leave their sections out, as for a failing source: the e-mail rules
// (no SMTP check), the team or program session, and the question test
// that would spare a trivial message the project recall. The task focus goes into the system
// prompt instead (task_focus.hpp).
//
// Runs on the session's thread; never fails (a failing source only drops its section).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/chat/chat_message.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/session/context_state.hpp"

namespace zelt::session {

struct Session;

// The task anchor of a project: ".zelt-agent/active_task.md".
std::filesystem::path task_anchor_path(const std::filesystem::path& project_root);

// The decision log as one JSON array of {"id","at","source","text"} objects.
std::string serialize_decision_log(std::span<const conversation::DecisionEntry> entries);

// The current-time text of a request: the session's fixed text when set, else the current-time
// section at the session's clock in its language.
std::string runtime_time_text(const Session& session);

// The 19 key values joined by "|" (before hashing): exposed so tests can see what counts.
std::string runtime_context_key_text(const Session& session, std::string_view agent_id, std::string_view time_text);

// The team activity digest of the last five member results not already quoted in the newest 40
// messages of `history`, at most 2000 characters of lines; none when no line is taken (each
// outcome logged under "ai.context.group").
std::optional<std::string> render_team_digest(bool english, std::span<const TeamMemberResult> results,
                                              std::span<const chat::ChatMessage> history);

// The task anchor section when the anchor of `project_root` names `conversation_id` and is
// younger than 7 days at `now_secs`; the anchor is then deleted (consumed once). An old-format
// anchor (WARN) or one older than 7 days is deleted; one of another topic is left alone.
std::optional<std::string> consume_task_anchor(const std::filesystem::path& project_root,
                                               std::string_view conversation_id, std::int64_t now_secs);

// Builds (or reuses) the block and injects it into `messages` (the outgoing copy), updating the
// session's cache.
void build_runtime_context(Session& session, std::vector<chat::ChatMessage>& messages, std::string_view agent_id,
                           const std::optional<std::filesystem::path>& project_root);

}  // namespace zelt::session
