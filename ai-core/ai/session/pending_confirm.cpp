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
  std::lock_guard lock(slot.mu_);
  if (!slot.prompt_ || slot.prompt_->request_id != request_id) return false;
  slot.prompt_->decision = decision;
  return true;
}

}  // namespace zelt::session
