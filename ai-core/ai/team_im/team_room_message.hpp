// The messages of remote chats in their team rooms: who a message mentions, and the recording of
// a remote turn's message in the room of its chat (with the agent, organisation and tenant that
// the chat's channel gives the session). The session loop calls the recording through the
// team-room recorder that install_team_room_recording installs at start-up.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/attachments/attachments.hpp"
#include "base/error.hpp"

namespace zelt::config {
struct AiConfig;
}
namespace zelt::session {
struct Session;
}

namespace zelt::team_im {

// The names mentioned in `text`, in order, repeats kept: an "@" that starts the text or follows
// a character other than an ASCII letter, digit, "-" or "_", followed by the longest non-empty
// run of those characters. "hi @coder, @qa-1!" gives coder and qa-1; "ab@cd" gives none.
std::vector<std::string> extract_mentions(std::string_view text);

// Records a remote turn's message in its chat's room. With no project or no route: nothing, and
// success. Otherwise the session switches to the route's role agent when it has another one, is
// bound to the route's organisation (that binding's error is returned and nothing is recorded),
// gets the tenant workspace of the organisation and the source, which becomes the calling
// thread's tenant too; then a text that does not begin with "/" (after leading white space) is
// appended as `message_in` to the bound room or the lobby, followed by one `mention` or
// `mention_denied` event per mention (allowed: one of the channel's allowed roles, else of its
// members, else any). Errors of the room log are not reported. The session's thread.
Result<void> record_team_room_message(session::Session& session, std::string_view source, std::string_view text);

// Records the attachments of a remote turn's message: with a project, a route and at least one
// attachment, one `attachment` event by `source` in the bound room (the work item) or the lobby,
// "本轮附件 " and "{kind}:{file name}" per attachment joined by ", " (kind 图片, 文档 or 文件).
// Errors of the room log are not reported. The session's thread.
void record_round_attachments(session::Session& session, std::string_view source,
                              std::span<const attachments::MessageAttachment> attachments);

// Append a `task_approval` (the reply of a denial or of an executed approval) or a `task_result`
// (the unattended runner's report to the chat) event by `system` to the room of chat `source`:
// its bound room, else the lobby, with the bound room as the work item. Nothing happens without a
// project or a route; errors of the room log are not reported. Any thread.
void record_task_approval_event(const config::AiConfig& config, std::string_view source, std::string_view text);
void record_task_result_event(const config::AiConfig& config, std::string_view source, std::string_view text);

// Installs record_team_room_message and record_round_attachments as the sessions' team-room
// recorders, and record_task_result_event as the task runner's recorder of the reports it sends
// to Telegram chats. Call once at start-up.
void install_team_room_recording();

}  // namespace zelt::team_im
