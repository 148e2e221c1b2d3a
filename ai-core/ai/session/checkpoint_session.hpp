// Checkpoints of a session: capturing its conversation, writing a checkpoint of it and its
// project, and rolling the session back to one. The checkpoint tool's actions reach these through
// the session's services (the built-ins below).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/checkpoints/checkpoint_create.hpp"
#include "ai/checkpoints/checkpoint_store.hpp"
#include "base/error.hpp"

namespace zelt::session {

struct Session;

// The active conversation as a snapshot (the last 200 delegation records), owned by the caller:
// nothing of the session is read afterwards. "当前没有活跃话题，无法创建检查点" without one.
Result<checkpoints::ConversationCapture> capture_conversation_snapshot(const Session& session);

// What a checkpoint of kind `kind` records of the session now besides its conversation: the
// queued confirmations, the plan and contract ids, the memory epoch and the turn id.
checkpoints::CheckpointRequest session_checkpoint_request(const Session& session, checkpoints::CheckpointKind kind);

// A checkpoint of the session's conversation and, in a git work tree, of its project's files.
// Runs on the session's thread and blocks it while git runs.
Result<checkpoints::CheckpointV2Meta> create_checkpoint(Session& session, checkpoints::CheckpointKind kind,
                                                        std::string_view label, std::optional<std::string> notes);

// Replaces the session's conversation by the checkpoint's snapshot: cancels the background shells
// this session started, drops its pending approvals, removes the conversation's board tasks and
// adds the rollback notice as a System message. Refuses another conversation's checkpoint.
Result<std::string> rollback_to_checkpoint(Session& session, const checkpoints::CheckpointV2Meta& record);

}  // namespace zelt::session
