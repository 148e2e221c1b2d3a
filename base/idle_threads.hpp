// Threads waiting for their next task, the one that went idle last on top. A task is handed to
// the top thread: at low load one thread serves request after request with its caches warm,
// where a shared condition variable wakes the waiters in turn and each task starts cold.
//
// Not thread-safe by itself: every call is made under the owner's mutex, the same one each
// waiting thread gives to `IdleSlot::wake.wait`.
#pragma once

#include <condition_variable>
#include <functional>
#include <vector>

namespace zelt::base {

// What one waiting thread waits on: a task handed to it, or the word to end.
struct IdleSlot {
  std::condition_variable wake;
  std::function<void()> task;
  bool released = false;
};

class IdleStack {
 public:
  // Gives `task` to the thread that went idle last and wakes it; false (task untouched) when no
  // thread waits.
  bool hand(std::function<void()>& task);
  // A thread that starts waiting.
  void push(IdleSlot& slot) { slots_.push_back(&slot); }
  // A thread that stops waiting on its own (its wait timed out); false when it was handed a task
  // or released meanwhile, which it then takes.
  bool remove(IdleSlot& slot);
  // Ends every wait: each slot is released and woken.
  void release_all();
  std::size_t size() const { return slots_.size(); }

 private:
  std::vector<IdleSlot*> slots_;
};

}  // namespace zelt::base
