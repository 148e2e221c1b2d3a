// "/wf" (also "/workflow", "/automation"): the installed workflows, installing a workflow pack,
// syncing the scheduled workflows into the task store, retrying a failed node of the session's
// workflow run, and the review of the automation drafts that agents propose (list, preview,
// approve, reject). The stores, the packs and the drafts belong to the automation subsystem; here
// every reply is formatted. Approving and rejecting need a local session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai/automation/draft_preview.hpp"
#include "ai/slash/slash_command.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::slash {

// The reply to `command`. `session` is the caller's session on the thread that owns it, or null
// for the session-free dispatch (which never sends a retry); `remote_source` names the remote
// chat that sent it (absent for local input; a remote session counts as remote too). Without a
// session the preview uses the configuration loaded now. Installing is not refused here: the
// callers keep remote chats away from the installer. Blocks on files (and the pack's fetch).
std::string slash_workflow_command(session::Session* session, const WorkflowCommand& command,
                                   std::optional<std::string_view> remote_source = std::nullopt);

// The text of a draft's preview as "/wf show" answers it: the heading, the waves, the next run
// times (local "%m-%d %H:%M"), the difference, at most 20 issues and the rendered definition cut to
// 12000 characters.
std::string draft_preview_text(const automation::DraftPreview& preview);

}  // namespace zelt::slash
