#include "ai/session/reflexion_record.hpp"

#include <algorithm>
#include <array>
#include <thread>

#include <fmt/format.h>

namespace zelt::session {

namespace {

constexpr std::array<std::string_view, 5> kClassNames{"Permission", "Timeout", "Network", "Validation", "Unknown"};
constexpr auto kWaitStep = std::chrono::milliseconds(100);

}  // namespace

std::string_view failure_class_name(FailureClass failure_class) {
  return kClassNames[static_cast<std::size_t>(failure_class)];
}

FailureClass failure_class_of_code(std::uint8_t code) {
  return code < kClassNames.size() ? static_cast<FailureClass>(code) : FailureClass::Unknown;
}

std::string failure_text_note(std::string_view tool_name) { return fmt::format("工具 `{}` 返回了失败文本", tool_name); }

std::uint64_t record_tool_failure(FailureReflectionState& record, FailureClass failure_class, std::string text,
                                  base::WallTime now) {
  record.last_class = failure_class;
  record.history.push_back({std::move(text), now});
  if (record.history.size() > kFailureHistoryLimit) record.history.erase(record.history.begin());
  if (failure_class == FailureClass::Permission) return record.consecutive;
  const auto name = failure_class_name(failure_class);
  record.consecutive = record.signature == name ? record.consecutive + 1 : 1;
  record.signature = std::string(name);
  ++record.failures;
  return record.consecutive;
}

void reset_tool_failures(FailureReflectionState& record, bool clear_streak) {
  record.failures = 0;
  record.backoff = std::chrono::milliseconds(0);
  record.last_class.reset();
  if (clear_streak) {
    record.consecutive = 0;
    record.signature.reset();
  }
}

std::vector<std::string> failure_texts(const FailureReflectionState& record) {
  std::vector<std::string> texts;
  texts.reserve(record.history.size());
  for (const auto& entry : record.history) texts.push_back(entry.text);
  return texts;
}

WaitClock real_wait_clock() {
  return {.now = [] { return std::chrono::steady_clock::now(); },
          .sleep_for = [](std::chrono::steady_clock::duration d) { std::this_thread::sleep_for(d); }};
}

std::string backoff_status_text(std::uint64_t seconds, std::uint64_t attempt) {
  return fmt::format("⏸ 工具失败退避中… {}s（第 {} 次重试）", seconds, attempt);
}

bool backoff_wait(std::chrono::milliseconds duration, const base::CancelFlag& cancel,
                  const std::function<void(std::string)>& status, std::uint64_t attempt, const WaitClock& clock) {
  if (duration <= std::chrono::milliseconds(0)) return true;
  const auto deadline = clock.now() + duration;
  const auto whole_seconds = [](std::chrono::steady_clock::duration d) {
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(d).count()));
  };
  if (status) status(backoff_status_text(whole_seconds(duration), attempt));
  std::optional<std::uint64_t> shown;
  for (auto now = clock.now(); now < deadline; now = clock.now()) {
    if (base::is_cancelled(cancel)) return false;
    const auto left = whole_seconds(deadline - now);
    if (status && shown != left) status(backoff_status_text(left, attempt));
    shown = left;
    clock.sleep_for(std::min<std::chrono::steady_clock::duration>(kWaitStep, deadline - now));
  }
  return true;
}

}  // namespace zelt::session
