// Saving conversations without holding up the turn loop: snapshots are handed to the process's
// one saver thread ("conv-save"), each with a generation number, and the saver writes a
// conversation only when the job is the newest queued for it. When the saver is gone the save is
// done at once in the caller. A flush waits, bounded, until every job queued before it was
// handled (the terminal chat waits 3 seconds when it ends).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/provider/conversation_save_worker.hpp"

namespace zelt::conversation {

// The turn-tail trimmer run after a successful save whose tail mark is not 0 (the session's
// turn tail owns it): trims the conversation's tail up to `tail_seq`. Empty until installed.
using TurnTailCompactor = std::function<void(std::string_view conversation_id, std::uint64_t tail_seq)>;
void install_turn_tail_compactor(TurnTailCompactor compactor);

// A save queue over a saver channel. The process uses one (snapshot_save_queue()); tests make
// their own over a channel they drive. Any thread may enqueue and flush.
class SnapshotSaveQueue {
 public:
  explicit SnapshotSaveQueue(std::shared_ptr<provider::ConversationSaveChannel> channel);

  // Records the job's generation as the newest for the conversation and hands the job to the
  // saver; when the saver is gone, saves in the caller (ERROR "同步兜底保存失败: {}" on failure).
  void enqueue(ConversationSnapshot snapshot, std::uint64_t tail_seq, std::string conversation_id);

  // True when the saver answered within `timeout`, i.e. every earlier job was handled.
  bool flush(std::chrono::nanoseconds timeout);
  // Waits until every earlier job was handled (or the saver is gone), however long the saves take.
  void flush();

 private:
  struct State {
    std::mutex mu;
    std::map<std::string, std::uint64_t, std::less<>> latest;  // guarded by mu
    std::uint64_t next_generation = 0;                           // guarded by mu
  };
  std::shared_ptr<provider::ConversationSaveChannel> channel_;
  std::shared_ptr<State> state_;
};

// The process's queue over the shared saver thread.
SnapshotSaveQueue& snapshot_save_queue();
void enqueue_snapshot_save(ConversationSnapshot snapshot, std::uint64_t tail_seq, std::string conversation_id);
bool flush_snapshot_saves(std::chrono::nanoseconds timeout);
// Every save queued so far written: what an exit waits for.
void flush_snapshot_saves();

}  // namespace zelt::conversation
