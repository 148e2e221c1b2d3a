// The watch over slow blocking work on the thread that draws a user interface. A program that has
// such a thread registers it (`mark_ui_thread`) and may install a sink for the watch's messages
// (`set_ui_block_sink`); a step run through `watch_ui_blocking_call` on that thread is timed, and
// one that took the threshold (`PELORA_UI_BLOCK_MS`, 200 ms by default) or longer is reported, at
// most once per label every 10 seconds. On every other thread, and in a program that registers
// none (the agent), the step simply runs. Reporting never changes a step's result and never
// throws. All functions may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zelt::base {

using MonotonicTime = std::chrono::steady_clock::time_point;
using MonotonicClock = std::function<MonotonicTime()>;
// Receives one report text; called on the UI thread, outside the watch's locks.
using UiBlockSink = std::function<void(std::string_view)>;

inline constexpr std::string_view kUiBlockThresholdVariable = "PELORA_UI_BLOCK_MS";
inline constexpr std::chrono::milliseconds kDefaultUiBlockThreshold{200};
// A label is reported again only this long after its last report.
inline constexpr std::chrono::seconds kUiBlockReportInterval{10};
// The suppressed-label list never holds more than this many entries.
inline constexpr std::size_t kSuppressedUiBlockLimit = 256;

// The threshold a text of `PELORA_UI_BLOCK_MS` gives: trimmed of white space, an optional "+",
// then decimal digits of an unsigned 64-bit number of milliseconds. Unset, anything else, and 0
// give 200 ms. A value too large to be reached is held at the longest measurable time.
std::chrono::milliseconds ui_block_threshold_from(std::optional<std::string_view> text);

// A duration in the largest of s, ms, µs and ns in which it is at least 1, as a decimal number
// without trailing zeros directly followed by the unit: "200ms", "1.5s", "350.25ms", "0ns".
std::string ui_block_duration_text(std::chrono::nanoseconds duration);

// "{label} 在 UI 线程上耗时 {took}（阈值 {threshold}）—— 渲染循环里不该做阻塞调用".
std::string ui_block_warning_text(std::string_view label, std::chrono::nanoseconds took,
                                  std::chrono::nanoseconds threshold);

// One watch's state: its UI thread, its sink, the gate's remembered report times and the list of
// labels the gate held back. The process has one (`process_ui_block_watch`); tests build their own
// with a clock they move.
class UiBlockWatch {
 public:
  explicit UiBlockWatch(MonotonicClock clock = [] { return std::chrono::steady_clock::now(); });
  UiBlockWatch(const UiBlockWatch&) = delete;
  UiBlockWatch& operator=(const UiBlockWatch&) = delete;

  // Registers the calling thread as the UI thread; only the first call counts.
  void mark_ui_thread();
  // Installs the sink; only the first call counts. Without one, reports go to standard error.
  void set_sink(UiBlockSink sink);
  // True only when a UI thread is registered and the caller is that thread.
  bool is_ui_thread() const;
  // The threshold as `PELORA_UI_BLOCK_MS` reads now.
  std::chrono::milliseconds threshold() const;
  // Whether `label` (compared byte for byte) may be reported now: a new label, or one last
  // reported 10 seconds ago or more, is remembered with the current time and passes; any other
  // keeps its time and is added to the suppressed list while that holds fewer than 256 entries.
  bool gate(std::string_view label);
  // Hands `message` to the sink, or writes "[ui-block] {message}" and a line end to standard
  // error. Not a line of the leveled log.
  void emit(std::string_view message);
  // The labels the gate held back since the last call, oldest first; the list is left empty.
  std::vector<std::string> take_suppressed_labels();

  // Runs `step` and returns its result unchanged. On the UI thread the step is timed with the
  // watch's clock and a slow one is reported through the gate; elsewhere nothing is timed.
  template <class Step>
  decltype(auto) watch(std::string_view label, Step&& step) {
    if (!is_ui_thread()) return std::invoke(std::forward<Step>(step));
    const Timing timing(*this, label);
    return std::invoke(std::forward<Step>(step));
  }

 private:
  // Measures from its construction to its end and reports then.
  class Timing {
   public:
    Timing(UiBlockWatch& watch, std::string_view label) : watch_(watch), label_(label), started_(watch.clock_()) {}
    ~Timing() { watch_.finish(label_, started_); }
    Timing(const Timing&) = delete;
    Timing& operator=(const Timing&) = delete;

   private:
    UiBlockWatch& watch_;
    std::string_view label_;
    MonotonicTime started_;
  };

  // Measures, reads the threshold, gates and emits; swallows every failure.
  void finish(std::string_view label, MonotonicTime started) noexcept;

  MonotonicClock clock_;
  std::once_flag ui_thread_once_;
  std::atomic<std::thread::id> ui_thread_{};
  std::mutex sink_mu_;
  UiBlockSink sink_;  // guarded by sink_mu_; set once
  std::mutex gate_mu_;  // taken before suppressed_mu_, never after it
  std::map<std::string, MonotonicTime, std::less<>> last_report_;  // guarded by gate_mu_
  std::mutex suppressed_mu_;
  std::vector<std::string> suppressed_;  // guarded by suppressed_mu_
};

// The process's watch, on the steady clock. Never destroyed.
UiBlockWatch& process_ui_block_watch();

// The process's watch under the names its callers use.
void mark_ui_thread();
void set_ui_block_sink(UiBlockSink sink);
bool is_ui_thread();
std::chrono::milliseconds ui_block_threshold();
bool ui_block_gate(std::string_view label);
void emit_ui_block_warning(std::string_view message);

// Runs `step` under `label` on the process's watch; see UiBlockWatch::watch.
template <class Step>
decltype(auto) watch_ui_blocking_call(std::string_view label, Step&& step) {
  return process_ui_block_watch().watch(label, std::forward<Step>(step));
}

}  // namespace zelt::base
