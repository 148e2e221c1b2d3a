// A Channel with room for a fixed number of values: a send waits while that many are queued, so
// a fast sender cannot run ahead of a slow receiver without end. Closing wakes waiting senders,
// whose sends then fail. Everything else is Channel's (receive order, the Closed report after
// the last value).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <mutex>

#include "base/channel.hpp"

namespace zelt::base {

template <typename T>
class BoundedChannel {
 public:
  explicit BoundedChannel(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
  BoundedChannel(const BoundedChannel&) = delete;
  BoundedChannel& operator=(const BoundedChannel&) = delete;

  // Waits for room, then queues `value`. False, dropping the value, once the channel is closed
  // (also while waiting). Any thread.
  bool send(T value) {
    std::unique_lock lock(mu_);
    room_.wait(lock, [this] { return queued_ < capacity_ || closed_; });
    if (closed_) return false;
    ++queued_;
    if (inner_.send(std::move(value))) return true;
    --queued_;
    return false;
  }

  std::expected<T, ReceiveError> receive() { return taken(inner_.receive()); }
  template <typename Rep, typename Period>
  std::expected<T, ReceiveError> receive_for(std::chrono::duration<Rep, Period> timeout) {
    return taken(inner_.receive_for(timeout));
  }
  std::expected<T, ReceiveError> try_receive() { return taken(inner_.try_receive()); }

  // Refuses further sends and wakes every waiting sender and receiver. Idempotent. Any thread.
  void close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    room_.notify_all();
    inner_.close();
  }
  bool is_closed() const { return inner_.is_closed(); }
  std::size_t size() const { return inner_.size(); }
  std::size_t capacity() const { return capacity_; }

 private:
  std::expected<T, ReceiveError> taken(std::expected<T, ReceiveError> value) {
    if (value) {
      {
        std::lock_guard lock(mu_);
        --queued_;
      }
      room_.notify_one();
    }
    return value;
  }

  const std::size_t capacity_;
  Channel<T> inner_;
  std::mutex mu_;
  std::condition_variable room_;
  std::size_t queued_ = 0;  // guarded by mu_
  bool closed_ = false;     // guarded by mu_
};

}  // namespace zelt::base
