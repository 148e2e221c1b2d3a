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

// What a slow-tool question is about: a read the user may stop waiting for, or a write whose
// outcome becomes unknown when the wait is given up.
enum class WatchdogKind : std::uint8_t { Read, AbandonableWrite };

// The question cell: the prompt shown now. For a watchdog question `prompt` is the tool's label.
struct PendingConfirm {
  std::uint64_t request_id = 0;
  std::string prompt;
  // The user's answer, once one was recorded.
  std::optional<std::uint8_t> decision;
  std::uint64_t elapsed_secs = 0;
  // Seconds left before the hard time-out.
  std::uint64_t remaining_secs = 0;
  WatchdogKind kind = WatchdogKind::Read;
  bool allow_abort = true;
  bool operator==(const PendingConfirm&) const = default;
};

// The user's choice on a watchdog question.
enum class WatchdogChoiceValue : std::uint8_t { KeepWaiting = 0, Stop = 1, NoAnswer = 2 };

// The answer cell: the latest answer and the question it answers.
struct WatchdogAnswer {
  std::uint64_t question_id = 0;
  WatchdogChoiceValue choice = WatchdogChoiceValue::NoAnswer;
  bool operator==(const WatchdogAnswer&) const = default;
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
  friend PendingConfirm ask_watchdog_question(PendingConfirmSlot& slot, std::string label,
                                              std::uint64_t elapsed_secs, std::uint64_t remaining_secs,
                                              WatchdogKind kind, bool allow_abort);
  friend std::optional<WatchdogAnswer> take_watchdog_answer(PendingConfirmSlot& slot);
  friend void clear_watchdog_question(PendingConfirmSlot& slot, std::uint64_t question_id);
  // The two cells have a lock each and no operation holds both at once.
  mutable std::mutex mu_;
  std::optional<PendingConfirm> prompt_;  // guarded by mu_
  std::uint64_t next_question_id_ = 0;    // guarded by mu_
  mutable std::mutex answer_mu_;
  std::optional<WatchdogAnswer> answer_;  // guarded by answer_mu_
};

// Records `decision` on the prompt shown in `slot` when its request id is `request_id`; true when
// it was recorded. An answer to a prompt no longer shown is dropped. Any thread.
// A choice of 0 (keep waiting) or 1 (stop) also becomes the slot's latest watchdog answer.
bool answer_pending_confirm(PendingConfirmSlot& slot, std::uint64_t request_id, std::uint8_t decision);

// Opens a watchdog question with the next id of the slot's counter (ids start at 1), replacing
// what was shown, and gives the stored record. Any thread.
PendingConfirm ask_watchdog_question(PendingConfirmSlot& slot, std::string label, std::uint64_t elapsed_secs,
                                     std::uint64_t remaining_secs, WatchdogKind kind, bool allow_abort);

// The latest answer, emptying the answer cell; none when no answer waits. Any thread.
std::optional<WatchdogAnswer> take_watchdog_answer(PendingConfirmSlot& slot);

// Removes the question shown when its id is `question_id`. Any thread.
void clear_watchdog_question(PendingConfirmSlot& slot, std::uint64_t question_id);

}  // namespace zelt::session
