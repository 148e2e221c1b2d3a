// The base library's own small log. Code below the log library (paths, TLS set-up, state files)
// logs through `push_log_ring`; entries wait in a bounded queue until the program installs the
// real log as the sink, and from then on go straight to it.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::base {

// Receives one entry: level ("INFO", "WARN" or "ERROR"), dotted target, message. Called on the
// thread that logged, never under the queue's lock.
using LogSink =
    std::function<void(std::string_view level, std::string_view target, std::string_view message)>;

struct EarlyLogEntry {
  std::string level;
  std::string target;
  std::string message;
};

// One early log: a queue of at most kCapacity entries (the oldest dropped silently when full) and
// a sink that is installed at most once. The process has one of these behind the free functions
// below; separate instances exist for tests. Thread-safe.
class EarlyLog {
 public:
  static constexpr std::size_t kCapacity = 128;

  // Hands the entry to the sink when one is installed, otherwise queues copies of the texts.
  void push(std::string_view level, std::string_view target, std::string_view message);

  // Installs `sink` unless one is installed already (then `sink` is discarded), and delivers the
  // queued entries to it in arrival order, entries pushed during the delivery included. An empty
  // `sink` is ignored.
  void install_sink(LogSink sink);

  // The entries still waiting for a sink, oldest first.
  std::vector<EarlyLogEntry> queued() const;

 private:
  mutable std::mutex mu_;
  std::deque<EarlyLogEntry> queue_;  // guarded by mu_
  // Written once under mu_ before `sink_ready_` is released; read without the lock afterwards.
  LogSink sink_;
  bool sink_claimed_ = false;  // guarded by mu_
  std::atomic<bool> sink_ready_{false};
};

// The process-wide early log.
EarlyLog& process_early_log();

// Logs through the process-wide early log. Any thread.
void push_log_ring(std::string_view level, std::string_view target, std::string_view message);

// Installs the process-wide sink (set once for the life of the process; later calls are ignored).
void install_log_sink(LogSink sink);

}  // namespace zelt::base
