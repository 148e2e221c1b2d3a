// The one way threads hand work to each other: a first-in-first-out queue that any number of
// threads send into and receive from, which can be closed. Actors own a channel of move-only
// messages and read it on their own thread; replies travel on another channel or a promise
// inside the message.
//
//   auto inbox = std::make_shared<Channel<Command>>();
//   std::jthread actor([inbox] { while (auto cmd = inbox->receive()) handle(std::move(*cmd)); });
//   inbox->send(Command{...});
//   inbox->close();  // the actor drains what was sent, then receive() reports Closed
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <mutex>
#include <utility>

namespace zelt::base {

// Why a receive gave no value. `Closed` is only reported once the channel is closed AND empty:
// values sent before `close` are still delivered.
enum class ReceiveError { Empty, Timeout, Closed };

template <typename T>
class Channel {
 public:
  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Queues `value` and wakes one receiver. Returns false, dropping the value, when the channel
  // is closed. Never blocks (the queue is unbounded). Any thread.
  bool send(T value) {
    {
      std::lock_guard lock(mu_);
      if (closed_) return false;
      queue_.push_back(std::move(value));
    }
    ready_.notify_one();
    return true;
  }

  // Waits for the next value; `Closed` once the channel is closed and drained.
  std::expected<T, ReceiveError> receive() {
    std::unique_lock lock(mu_);
    ready_.wait(lock, [this] { return !queue_.empty() || closed_; });
    return take(lock);
  }

  // Waits at most `timeout` for the next value; `Timeout` when none came, `Closed` as above.
  template <typename Rep, typename Period>
  std::expected<T, ReceiveError> receive_for(std::chrono::duration<Rep, Period> timeout) {
    return receive_until(std::chrono::steady_clock::now() + timeout);
  }

  // Waits until `deadline` for the next value.
  template <typename Clock, typename Duration>
  std::expected<T, ReceiveError> receive_until(std::chrono::time_point<Clock, Duration> deadline) {
    std::unique_lock lock(mu_);
    if (!ready_.wait_until(lock, deadline, [this] { return !queue_.empty() || closed_; }))
      return std::unexpected(ReceiveError::Timeout);
    return take(lock);
  }

  // The next value if one is queued now; `Empty` or `Closed` otherwise. Never blocks.
  std::expected<T, ReceiveError> try_receive() {
    std::unique_lock lock(mu_);
    if (queue_.empty() && !closed_) return std::unexpected(ReceiveError::Empty);
    return take(lock);
  }

  // Refuses further sends and wakes every waiting receiver. Idempotent. Any thread.
  void close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  bool is_closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

  // The number of values waiting; a snapshot for reports, not for decisions.
  std::size_t size() const {
    std::lock_guard lock(mu_);
    return queue_.size();
  }

 private:
  std::expected<T, ReceiveError> take(std::unique_lock<std::mutex>&) {
    if (queue_.empty()) return std::unexpected(ReceiveError::Closed);
    T value = std::move(queue_.front());
    queue_.pop_front();
    return value;
  }

  mutable std::mutex mu_;
  std::condition_variable ready_;
  std::deque<T> queue_;  // guarded by mu_
  bool closed_ = false;  // guarded by mu_
};

}  // namespace zelt::base
