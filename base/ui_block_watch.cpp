#include "base/ui_block_watch.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace zelt::base {
namespace {

// The longest threshold a measured duration (nanoseconds in 64 bits) can reach.
constexpr std::uint64_t kLongestThresholdMs =
    static_cast<std::uint64_t>(std::numeric_limits<std::chrono::nanoseconds::rep>::max() / 1'000'000);

// "{whole}.{fraction}" with the fraction's trailing zeros dropped, then the unit.
std::string decimal_in_unit(std::uint64_t ns, std::uint64_t unit_ns, int fraction_digits, std::string_view unit) {
  std::string text = std::to_string(ns / unit_ns);
  if (const std::uint64_t rest = ns % unit_ns; rest != 0) {
    std::string fraction = fmt::format("{:0{}}", rest, fraction_digits);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  text += unit;
  return text;
}

}  // namespace

std::chrono::milliseconds ui_block_threshold_from(std::optional<std::string_view> text) {
  if (!text) return kDefaultUiBlockThreshold;
  std::string_view digits = trim_unicode_space(*text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint64_t ms = 0;
  const char* end = digits.data() + digits.size();
  // from_chars takes no sign, so "-5" and "+-5" fail; it also fails past 2^64 - 1.
  const auto [stop, error] = std::from_chars(digits.data(), end, ms);
  if (digits.empty() || error != std::errc() || stop != end || ms == 0) return kDefaultUiBlockThreshold;
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(std::min(ms, kLongestThresholdMs)));
}

std::string ui_block_duration_text(std::chrono::nanoseconds duration) {
  const auto ns = static_cast<std::uint64_t>(std::max<std::chrono::nanoseconds::rep>(duration.count(), 0));
  if (ns >= 1'000'000'000) return decimal_in_unit(ns, 1'000'000'000, 9, "s");
  if (ns >= 1'000'000) return decimal_in_unit(ns, 1'000'000, 6, "ms");
  if (ns >= 1'000) return decimal_in_unit(ns, 1'000, 3, "µs");
  return decimal_in_unit(ns, 1, 0, "ns");
}

std::string ui_block_warning_text(std::string_view label, std::chrono::nanoseconds took,
                                  std::chrono::nanoseconds threshold) {
  return fmt::format("{} 在 UI 线程上耗时 {}（阈值 {}）—— 渲染循环里不该做阻塞调用", label,
                     ui_block_duration_text(took), ui_block_duration_text(threshold));
}

UiBlockWatch::UiBlockWatch(MonotonicClock clock) : clock_(std::move(clock)) {}

void UiBlockWatch::mark_ui_thread() {
  std::call_once(ui_thread_once_, [this] { ui_thread_.store(std::this_thread::get_id()); });
}

void UiBlockWatch::set_sink(UiBlockSink sink) {
  std::lock_guard lock(sink_mu_);
  if (!sink_) sink_ = std::move(sink);
}

bool UiBlockWatch::is_ui_thread() const {
  const auto registered = ui_thread_.load();
  return registered != std::thread::id() && registered == std::this_thread::get_id();
}

std::chrono::milliseconds UiBlockWatch::threshold() const {
  const char* value = std::getenv(std::string(kUiBlockThresholdVariable).c_str());
  return ui_block_threshold_from(value ? std::optional<std::string_view>(value) : std::nullopt);
}

bool UiBlockWatch::gate(std::string_view label) {
  const MonotonicTime now = clock_();
  std::lock_guard lock(gate_mu_);
  const auto it = last_report_.find(label);
  if (it == last_report_.end()) {
    last_report_.emplace(std::string(label), now);
    return true;
  }
  if (now - it->second >= kUiBlockReportInterval) {
    it->second = now;
    return true;
  }
  std::lock_guard list_lock(suppressed_mu_);
  if (suppressed_.size() < kSuppressedUiBlockLimit) suppressed_.emplace_back(label);
  return false;
}

void UiBlockWatch::emit(std::string_view message) {
  UiBlockSink sink;
  {
    std::lock_guard lock(sink_mu_);
    sink = sink_;
  }
  if (sink) {
    sink(message);
    return;
  }
  fmt::print(stderr, "[ui-block] {}\n", message);
  std::fflush(stderr);
}

std::vector<std::string> UiBlockWatch::take_suppressed_labels() {
  std::vector<std::string> taken;
  std::lock_guard lock(suppressed_mu_);
  taken.swap(suppressed_);
  return taken;
}

void UiBlockWatch::finish(std::string_view label, MonotonicTime started) noexcept {
  try {
    const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(clock_() - started);
    // Read after the step, so a threshold changed meanwhile applies already.
    const auto limit = threshold();
    if (took < limit || !gate(label)) return;
    emit(ui_block_warning_text(label, took, limit));
  } catch (...) {
    // A report that cannot be made is dropped: the watched step's outcome stands.
  }
}

UiBlockWatch& process_ui_block_watch() {
  static UiBlockWatch* watch = new UiBlockWatch();
  return *watch;
}

void mark_ui_thread() { process_ui_block_watch().mark_ui_thread(); }
void set_ui_block_sink(UiBlockSink sink) { process_ui_block_watch().set_sink(std::move(sink)); }
bool is_ui_thread() { return process_ui_block_watch().is_ui_thread(); }
std::chrono::milliseconds ui_block_threshold() { return process_ui_block_watch().threshold(); }
bool ui_block_gate(std::string_view label) { return process_ui_block_watch().gate(label); }
void emit_ui_block_warning(std::string_view message) { process_ui_block_watch().emit(message); }

}  // namespace zelt::base
