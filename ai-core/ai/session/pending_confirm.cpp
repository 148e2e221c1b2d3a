#include "ai/session/pending_confirm.hpp"

#include <utility>

namespace zelt::session {

std::optional<PendingConfirm> PendingConfirmSlot::current() const {
  std::lock_guard lock(mu_);
  return prompt_;
}

void PendingConfirmSlot::show(PendingConfirm prompt) {
  std::lock_guard lock(mu_);
  prompt_ = std::move(prompt);
}

void PendingConfirmSlot::clear() {
  std::lock_guard lock(mu_);
  prompt_.reset();
}

bool answer_pending_confirm(PendingConfirmSlot& slot, std::uint64_t request_id, std::uint8_t decision) {
  {
    std::lock_guard lock(slot.mu_);
    if (!slot.prompt_ || slot.prompt_->request_id != request_id) return false;
    slot.prompt_->decision = decision;
  }
  if (decision <= static_cast<std::uint8_t>(WatchdogChoiceValue::Stop)) {
    std::lock_guard lock(slot.answer_mu_);
    slot.answer_ = WatchdogAnswer{request_id, static_cast<WatchdogChoiceValue>(decision)};
  }
  return true;
}

PendingConfirm ask_watchdog_question(PendingConfirmSlot& slot, std::string label, std::uint64_t elapsed_secs,
                                     std::uint64_t remaining_secs, WatchdogKind kind, bool allow_abort) {
  std::lock_guard lock(slot.mu_);
  PendingConfirm question{++slot.next_question_id_, std::move(label), std::nullopt, elapsed_secs, remaining_secs,
                          kind, allow_abort};
  slot.prompt_ = question;
  return question;
}

std::optional<WatchdogAnswer> take_watchdog_answer(PendingConfirmSlot& slot) {
  std::lock_guard lock(slot.answer_mu_);
  return std::exchange(slot.answer_, std::nullopt);
}

void clear_watchdog_question(PendingConfirmSlot& slot, std::uint64_t question_id) {
  std::lock_guard lock(slot.mu_);
  if (slot.prompt_ && slot.prompt_->request_id == question_id) slot.prompt_.reset();
}

}  // namespace zelt::session
