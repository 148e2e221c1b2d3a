// Checkpoints taken without being asked: one at the end of a turn that changed files, written on
// a background thread ("checkpoint-auto", at most one in the process) so that git does not delay
// the next turn, and one right before an approved tool call that can destroy data, written on the
// session's thread before the call runs. No failure here stops a turn or a call.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/checkpoints/checkpoint_create.hpp"
#include "ai/session/remote_runtime.hpp"

namespace zelt::session {

struct Session;

// Before an approved destructive call (is_destructive_tool_call): a PreDestructive checkpoint
// labelled with the tool, its notes the tool and `args_text`. A failure is logged and shown as a
// System message; the call runs all the same.
void checkpoint_before_destructive(Session& session, std::string_view tool, const nlohmann::json& args,
                                   std::string_view args_text);

// What the turn-end thread owns: taken on the session's thread, never reading the session again.
struct TurnEndCheckpointJob {
  checkpoints::ConversationCapture capture;
  checkpoints::CheckpointRequest request;
  std::optional<std::filesystem::path> root;
  std::optional<std::string> remote_target;
  std::uint64_t turn_count = 0;
  std::shared_ptr<RemoteRuntime> runtime;
};

// At the end of a turn whose calls changed files: captures the conversation and starts the
// "checkpoint-auto" thread. Skipped when nothing changed, before the first turn, without a
// conversation, when this turn count was already queued, or (logged, retried at the next turn
// end) while another turn-end checkpoint of the process is still being written.
void schedule_turn_end_checkpoint(Session& session, const std::optional<std::string>& remote_target);

// The thread's body: the TurnEnd checkpoint, its log line and, for a remote turn, the notice to
// its chat. Clears the process-wide busy flag last.
void run_turn_end_checkpoint(TurnEndCheckpointJob job);

// Sends the checkpoint notice to the chat `target` names through the runtime's chat sender;
// nothing when no sender is installed.
void send_checkpoint_notice(const RemoteRuntime& runtime, std::string_view target, std::string_view id,
                            std::string_view label);

// True while a turn-end checkpoint is being captured or written somewhere in the process.
bool turn_end_checkpoint_busy();

// Waits, at most `timeout`, until no turn-end checkpoint is being written; true when none is. A
// program about to end calls it so that its last turn's checkpoint is complete on disk.
bool wait_for_turn_end_checkpoint(std::chrono::nanoseconds timeout);

namespace testing {
// Holds the busy flag as a running turn-end checkpoint would, until destroyed. Tests only.
class TurnEndCheckpointHold {
 public:
  TurnEndCheckpointHold();
  ~TurnEndCheckpointHold();
  TurnEndCheckpointHold(const TurnEndCheckpointHold&) = delete;
  TurnEndCheckpointHold& operator=(const TurnEndCheckpointHold&) = delete;
  // False when the flag was already taken.
  bool held() const { return held_; }

 private:
  bool held_ = false;
};
}  // namespace testing

}  // namespace zelt::session
