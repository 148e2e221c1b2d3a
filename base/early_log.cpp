#include "base/early_log.hpp"

#include <utility>

namespace zelt::base {

void EarlyLog::push(std::string_view level, std::string_view target, std::string_view message) {
  if (sink_ready_.load(std::memory_order_acquire)) {
    sink_(level, target, message);
    return;
  }
  std::unique_lock lock(mu_);
  // The sink may have become ready while we waited for the lock; the queue has then been
  // delivered completely, so this entry goes to the sink directly.
  if (sink_ready_.load(std::memory_order_acquire)) {
    lock.unlock();
    sink_(level, target, message);
    return;
  }
  if (queue_.size() >= kCapacity) queue_.pop_front();
  queue_.push_back({std::string(level), std::string(target), std::string(message)});
}

void EarlyLog::install_sink(LogSink sink) {
  if (!sink) return;
  std::deque<EarlyLogEntry> pending;
  {
    std::lock_guard lock(mu_);
    if (sink_claimed_) return;
    sink_claimed_ = true;
    sink_ = std::move(sink);
    pending.swap(queue_);
  }
  // The sink runs without the lock (it may log itself). Entries pushed meanwhile keep queueing
  // and are delivered in the next round, so the sink sees every entry in arrival order; only
  // when the queue is found empty do pushes start going to the sink directly.
  for (;;) {
    for (const auto& e : pending) sink_(e.level, e.target, e.message);
    pending.clear();
    std::lock_guard lock(mu_);
    if (queue_.empty()) {
      sink_ready_.store(true, std::memory_order_release);
      return;
    }
    pending.swap(queue_);
  }
}

std::vector<EarlyLogEntry> EarlyLog::queued() const {
  std::lock_guard lock(mu_);
  return {queue_.begin(), queue_.end()};
}

EarlyLog& process_early_log() {
  // Never destroyed, so threads that log during process exit still find it.
  static EarlyLog* log = new EarlyLog();
  return *log;
}

void push_log_ring(std::string_view level, std::string_view target, std::string_view message) {
  process_early_log().push(level, target, message);
}

void install_log_sink(LogSink sink) { process_early_log().install_sink(std::move(sink)); }

}  // namespace zelt::base
