// The slot of the confirmation or slow-tool watchdog prompt a session shows now. The session's
// driver fills and clears it; remote channels read it from their own threads, and a watchdog
// answer is recorded into it, so it lives behind its own mutex and is shared.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zelt::session {

struct PendingConfirm {
  std::uint64_t request_id = 0;
  std::string prompt;
  // The user's answer, once one was recorded.
  std::optional<std::uint8_t> decision;
  bool operator==(const PendingConfirm&) const = default;
};

class PendingConfirmSlot {
 public:
  // A copy of the prompt shown now, or nothing. Any thread.
  std::optional<PendingConfirm> current() const;
  // Shows `prompt`, replacing what was shown. Any thread.
  void show(PendingConfirm prompt);
  void clear();

 private:
  friend bool answer_pending_confirm(PendingConfirmSlot& slot, std::uint64_t request_id,
                                     std::uint8_t decision);
  mutable std::mutex mu_;
  std::optional<PendingConfirm> prompt_;  // guarded by mu_
};

// Records `decision` on the prompt shown in `slot` when its request id is `request_id`; true when
// it was recorded. An answer to a prompt no longer shown is dropped. Any thread.
bool answer_pending_confirm(PendingConfirmSlot& slot, std::uint64_t request_id, std::uint8_t decision);

}  // namespace zelt::session
