#include "ai/conversation/snapshot_save_queue.hpp"

#include <future>
#include <optional>
#include <shared_mutex>

#include <fmt/format.h>

#include "log/log.hpp"

namespace zelt::conversation {
namespace {

constexpr std::string_view kSaveQueueTarget = "ai.session";

// A job queued behind every earlier one; its future is ready once the saver reached it. None when
// the saver is gone.
std::optional<std::future<void>> mark_behind_saves(provider::ConversationSaveChannel& channel) {
  auto reply = std::make_shared<std::promise<void>>();
  std::future<void> answered = reply->get_future();
  if (!channel.send([reply] { reply->set_value(); })) return std::nullopt;
  return answered;
}

struct CompactorSlot {
  std::shared_mutex mu;
  TurnTailCompactor compactor;  // guarded by mu
};
CompactorSlot& compactor_slot() {
  static CompactorSlot slot;
  return slot;
}

void compact_tail(std::string_view id, std::uint64_t tail_seq) {
  if (tail_seq == 0) return;
  TurnTailCompactor compactor;
  {
    std::shared_lock lock(compactor_slot().mu);
    compactor = compactor_slot().compactor;
  }
  if (compactor) compactor(id, tail_seq);
}

struct SaveJob {
  ConversationSnapshot snapshot;
  std::string conversation_id;
  std::uint64_t generation = 0;
  std::uint64_t tail_seq = 0;
};

}  // namespace

void install_turn_tail_compactor(TurnTailCompactor compactor) {
  std::unique_lock lock(compactor_slot().mu);
  compactor_slot().compactor = std::move(compactor);
}

SnapshotSaveQueue::SnapshotSaveQueue(std::shared_ptr<provider::ConversationSaveChannel> channel)
    : channel_(std::move(channel)), state_(std::make_shared<State>()) {}

void SnapshotSaveQueue::enqueue(ConversationSnapshot snapshot, std::uint64_t tail_seq,
                                std::string conversation_id) {
  auto job = std::make_shared<SaveJob>();
  job->snapshot = std::move(snapshot);
  job->conversation_id = std::move(conversation_id);
  job->tail_seq = tail_seq;
  {
    std::lock_guard lock(state_->mu);
    job->generation = state_->next_generation++;
    state_->latest[job->conversation_id] = job->generation;
  }
  // The saver's handling of one job: only the newest generation of a conversation is written;
  // whatever a save throws is caught here so the saver goes on with the next job.
  auto run = [job, state = state_] {
    std::uint64_t latest = 0;
    {
      std::lock_guard lock(state->mu);
      if (auto it = state->latest.find(job->conversation_id); it != state->latest.end()) latest = it->second;
    }
    if (latest != job->generation) {
      log::info(kSaveQueueTarget, fmt::format("跳过过期会话快照（gen {} < latest {}）: {}", job->generation, latest,
                                     job->conversation_id));
      return;
    }
    try {
      if (auto saved = save_conversation_snapshot(job->snapshot); saved) {
        compact_tail(job->conversation_id, job->tail_seq);
      } else {
        log::error(kSaveQueueTarget, fmt::format("保存会话失败: {}", saved.error().message));
      }
    } catch (...) {
      log::error(kSaveQueueTarget, fmt::format("会话保存线程 panic（已继续处理后续）: {}", job->conversation_id));
    }
  };
  if (channel_->send(std::move(run))) return;
  // The saver is gone: this thread saves.
  if (auto saved = save_conversation_snapshot(job->snapshot); !saved) {
    log::error(kSaveQueueTarget, fmt::format("同步兜底保存失败: {}", saved.error().message));
    return;
  }
  compact_tail(job->conversation_id, job->tail_seq);
}

bool SnapshotSaveQueue::flush(std::chrono::nanoseconds timeout) {
  auto answered = mark_behind_saves(*channel_);
  return answered && answered->wait_for(timeout) == std::future_status::ready;
}

void SnapshotSaveQueue::flush() {
  if (auto answered = mark_behind_saves(*channel_)) answered->wait();
}

SnapshotSaveQueue& snapshot_save_queue() {
  static SnapshotSaveQueue queue(provider::conversation_save_sender());
  return queue;
}

void enqueue_snapshot_save(ConversationSnapshot snapshot, std::uint64_t tail_seq, std::string conversation_id) {
  snapshot_save_queue().enqueue(std::move(snapshot), tail_seq, std::move(conversation_id));
}

bool flush_snapshot_saves(std::chrono::nanoseconds timeout) { return snapshot_save_queue().flush(timeout); }

void flush_snapshot_saves() { snapshot_save_queue().flush(); }

}  // namespace zelt::conversation
