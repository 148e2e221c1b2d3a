#include "agent/panel/app/ui_block.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "agent/panel/app/startup_hooks.hpp"
#include "base/utf8.hpp"

namespace zelt::panel {

namespace {

constexpr std::chrono::milliseconds kDefaultThreshold{200};
constexpr std::string_view kFrameLabel = "frame";

}  // namespace

std::chrono::milliseconds ui_block_threshold() {
  const char* value = std::getenv("PELORA_UI_BLOCK_MS");
  if (value == nullptr || !base::is_valid_utf8(value)) return kDefaultThreshold;
  std::string_view text = base::trim_unicode_space(value);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return kDefaultThreshold;
  for (const char c : text)
    if (c < '0' || c > '9') return kDefaultThreshold;
  std::uint64_t ms = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (error != std::errc{} || end != text.data() + text.size() || ms == 0) return kDefaultThreshold;
  // Beyond what the duration holds, the frame never reaches the threshold anyway.
  constexpr std::uint64_t kMost = static_cast<std::uint64_t>(std::chrono::milliseconds::max().count());
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(ms < kMost ? ms : kMost));
}

std::string block_duration_text(std::chrono::nanoseconds duration) {
  const std::uint64_t ns = duration.count() > 0 ? static_cast<std::uint64_t>(duration.count()) : 0;
  struct Unit {
    std::uint64_t size;
    int digits;  // of the fraction
    const char* name;
  };
  constexpr Unit kUnits[] = {{1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "µs"}, {1, 0, "ns"}};
  for (const Unit& unit : kUnits) {
    if (ns < unit.size && unit.size != 1) continue;
    std::string text = std::to_string(ns / unit.size);
    if (unit.digits > 0 && ns % unit.size != 0) {
      std::string fraction = fmt::format("{:0{}}", ns % unit.size, unit.digits);
      while (fraction.ends_with('0')) fraction.pop_back();
      text += "." + fraction;
    }
    return text + unit.name;
  }
  return "0ns";
}

UiBlockReporter::UiBlockReporter(Clock clock) : clock_(std::move(clock)) {}

bool UiBlockReporter::allow(std::string_view label) {
  const auto now = clock_();
  std::lock_guard lock(labels_lock_);
  const auto it = last_report_.find(label);
  if (it == last_report_.end()) {
    last_report_.emplace(std::string(label), now);
    return true;
  }
  if (now - it->second < std::chrono::seconds(10)) {
    std::lock_guard swallowed(swallowed_lock_);
    if (swallowed_.size() < kSwallowedLimit) swallowed_.emplace_back(label);
    return false;
  }
  it->second = now;
  return true;
}

void UiBlockReporter::set_hook(Hook hook) {
  std::call_once(hook_once_, [&] {
    hook_ = std::move(hook);
    hook_set_.store(true, std::memory_order_release);
  });
}

void UiBlockReporter::report(std::string_view text) {
  if (hook_set_.load(std::memory_order_acquire) && hook_)
    hook_(text);
  else
    report_ui_block(text);
}

void UiBlockReporter::after_frame(std::chrono::nanoseconds elapsed, std::chrono::milliseconds threshold) {
  if (elapsed < threshold || !allow(kFrameLabel)) return;
  std::vector<std::string> taken;
  {
    std::lock_guard lock(swallowed_lock_);
    taken.swap(swallowed_);
  }
  std::vector<std::string_view> labels;
  for (const std::string& label : taken)
    if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
  const std::string label_part = labels.empty() ? "" : fmt::format("（标签：{}）", fmt::join(labels, "、"));
  report(fmt::format("整帧耗时 {}（阈值 {}）；期间另有 {} 次阻塞报告被限流吞掉{}", block_duration_text(elapsed),
                     block_duration_text(threshold), taken.size(), label_part));
}

UiBlockReporter& ui_block_reporter() {
  static UiBlockReporter reporter;
  return reporter;
}

}  // namespace zelt::panel
