// Reports of frames that blocked the window: every frame's whole time is measured and, above the
// threshold (`PELORA_UI_BLOCK_MS`, 200 ms by default), a report is written, at most one per label
// every 10 seconds; reports the limit swallowed are counted and named in the next one that
// passes. The facility is process-wide: its label table, its swallowed list and its output hook
// each have their own lock (the hook is set once and then read without one), so any thread may
// report through it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::panel {

// The threshold from `PELORA_UI_BLOCK_MS`, read on every call: trimmed, an optional "+" and decimal
// digits fitting 64 bits; 0 and every other form give 200 ms.
std::chrono::milliseconds ui_block_threshold();

// A duration in the largest of s, ms, µs and ns in which it is at least 1, with the fractional
// digits it needs: "312.5ms", "1.2s", "200ms".
std::string block_duration_text(std::chrono::nanoseconds duration);

class UiBlockReporter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Hook = std::function<void(std::string_view report)>;
  static constexpr std::size_t kSwallowedLimit = 256;

  explicit UiBlockReporter(Clock clock = [] { return std::chrono::steady_clock::now(); });

  // True when a report with `label` may be written now (the first one, or 10 whole seconds after
  // the label's last); else the label joins the swallowed list (at most 256 entries).
  bool allow(std::string_view label);

  // Installs the output of the reports; a second call has no effect.
  void set_hook(Hook hook);

  // The report to the hook; without one, "[ui-block] {report}" and a line feed on standard error.
  void report(std::string_view text);

  // After a frame that took `elapsed`: nothing below the threshold or while the label "frame" is
  // limited; else the report of the frame with the swallowed reports taken (the list emptied).
  void after_frame(std::chrono::nanoseconds elapsed, std::chrono::milliseconds threshold);

  const Clock& clock() const { return clock_; }

 private:
  Clock clock_;
  std::mutex labels_lock_;
  std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> last_report_;
  std::mutex swallowed_lock_;
  std::vector<std::string> swallowed_;
  std::once_flag hook_once_;
  Hook hook_;
  std::atomic<bool> hook_set_{false};
};

// The program's one reporter.
UiBlockReporter& ui_block_reporter();

}  // namespace zelt::panel
