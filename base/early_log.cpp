#include "base/early_log.hpp"

#include <utility>

namespace zelt::base {

void EarlyLog::push(std::string_view level, std::string_view target, std::string_view message) {
  if (sink_ready_.load(std::memory_order_acquire)) {
    sink_(level, target, message);
    return;
  }
  std::unique_lock lock(mu_);
  // The sink may have been installed while we waited for the lock; its delivery of the queue
  // has then already run, so this entry goes to the sink directly.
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
    sink_ready_.store(true, std::memory_order_release);
  }
  for (const auto& e : pending) sink_(e.level, e.target, e.message);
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
