// Writing a checkpoint: the git snapshot (when the project is a git work tree), the folder,
// `conversation.json`, `meta.json`, the index line and the journal event, in that order. A failure
// stops there and undoes nothing. Safe to run on several threads at once for one project: each run
// has its own id, folder, ref and temporary index, and the index is appended to line by line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ai/checkpoints/checkpoint_store.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "base/error.hpp"

namespace zelt::checkpoints {

// What a checkpoint keeps of the conversation: taken from the session, then owned by whoever
// writes the checkpoint (possibly another thread), never reading the session again.
struct ConversationCapture {
  conversation::ConversationSnapshot snapshot;
};

inline constexpr std::string_view kNotGitNote = "非 git 项目：P0-1b 未启用文件副本。";
inline constexpr std::size_t kCheckpointSummaryChars = 500;

struct CheckpointRequest {
  CheckpointKind kind = CheckpointKind::Manual;
  std::optional<std::string> label;
  std::optional<std::string> notes;
  ToolStateMeta tool_state;
  std::string memory_digest;
  std::optional<std::string> turn_id;
};

Result<CheckpointV2Meta> create_git_checkpoint(const ConversationCapture& capture,
                                               const std::optional<std::filesystem::path>& root,
                                               CheckpointRequest request);

// The error of a creation whose index line cannot be written as JSON: "序列化检查点索引失败: "
// followed by the cause.
std::string checkpoint_index_error(std::string_view cause);

}  // namespace zelt::checkpoints
