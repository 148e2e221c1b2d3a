// The session's record of failed tool calls, on which the tool batch decides whether to retry
// after a pause and when to give up: the newest failure texts, the class of the last failure and
// the count of failures of the same class in a row. Also the interruptible pause between retries
// with its countdown status. Runs on the session's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel_flag.hpp"
#include "base/time.hpp"

namespace zelt::session {

// How a failed call failed; the codes 0 to 4 are the tool batch's classes.
enum class FailureClass : std::uint8_t { Permission, Timeout, Network, Validation, Unknown };

// "Permission", "Timeout", "Network", "Validation", "Unknown".
std::string_view failure_class_name(FailureClass failure_class);
// The class of code `code`; Unknown for a code above 4.
FailureClass failure_class_of_code(std::uint8_t code);

// The history text of a call that returned a failure text instead of an error.
std::string failure_text_note(std::string_view tool_name);

// At most this many failures are kept, oldest first.
inline constexpr std::size_t kFailureHistoryLimit = 10;

struct FailureEntry {
  std::string text;
  base::WallTime at;
  bool operator==(const FailureEntry&) const = default;
};

// One per session.
struct FailureReflectionState {
  std::vector<FailureEntry> history;
  std::optional<FailureClass> last_class;
  // The display name of the class last counted.
  std::optional<std::string> signature;
  // Failures counted since the batch last cleared the record.
  std::uint64_t failures = 0;
  // Failures of the same class in a row.
  std::uint64_t consecutive = 0;
  // The pause the batch chose before its next retry.
  std::chrono::milliseconds backoff{0};
  bool operator==(const FailureReflectionState&) const = default;
};

// Records a failure of `failure_class` with `text` at `now` and gives the failures of that class
// in a row. A Permission failure joins the history only: the counts stay and the answer carries
// no meaning.
std::uint64_t record_tool_failure(FailureReflectionState& record, FailureClass failure_class, std::string text,
                                  base::WallTime now = std::chrono::system_clock::now());

// After an output that reported no failure: the failure count, the pause and the last class go;
// with `clear_streak` (the verification tools) the same-class run and its signature too.
void reset_tool_failures(FailureReflectionState& record, bool clear_streak);

// The texts of the history, oldest first.
std::vector<std::string> failure_texts(const FailureReflectionState& record);

// The clock of a pause: tests give one that moves only when slept on.
struct WaitClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::steady_clock::duration)> sleep_for;
};
WaitClock real_wait_clock();

// The countdown status of a pause: "⏸ 工具失败退避中… {seconds}s（第 {attempt} 次重试）".
std::string backoff_status_text(std::uint64_t seconds, std::uint64_t attempt);

// Waits `duration` in steps of at most 100 ms: true when the time has passed (at once for zero),
// false as soon as `cancel` is seen set. With `status`, the countdown is shown at the start and
// whenever its whole seconds change.
bool backoff_wait(std::chrono::milliseconds duration, const base::CancelFlag& cancel,
                  const std::function<void(std::string)>& status, std::uint64_t attempt,
                  const WaitClock& clock = real_wait_clock());

}  // namespace zelt::session
