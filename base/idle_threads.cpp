#include "base/idle_threads.hpp"

#include <algorithm>

namespace zelt::base {

bool IdleStack::hand(std::function<void()>& task) {
  if (slots_.empty()) return false;
  IdleSlot* top = slots_.back();
  slots_.pop_back();
  top->task = std::move(task);
  top->wake.notify_one();
  return true;
}

bool IdleStack::remove(IdleSlot& slot) {
  const auto at = std::find(slots_.begin(), slots_.end(), &slot);
  if (at == slots_.end()) return false;
  slots_.erase(at);
  return true;
}

void IdleStack::release_all() {
  for (IdleSlot* slot : slots_) {
    slot->released = true;
    slot->wake.notify_one();
  }
  slots_.clear();
}

}  // namespace zelt::base
