// The provider layer's log lines. They go to the log (which redacts secrets itself); a test can
// watch them instead by installing a sink for its scope. Any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "log/level.hpp"

namespace zelt::provider {

// Log targets of the provider layer.
inline constexpr std::string_view kLogOpenAi = "ai.openai";
inline constexpr std::string_view kLogProvider = "ai.provider";
inline constexpr std::string_view kLogHealth = "ai.provider.health";
inline constexpr std::string_view kLogApi = "ai.api";

void provider_log(log::Level level, std::string_view target, std::string_view message);
inline void provider_info(std::string_view target, std::string_view message) {
  provider_log(log::Level::Info, target, message);
}
inline void provider_warn(std::string_view target, std::string_view message) {
  provider_log(log::Level::Warn, target, message);
}

struct LoggedLine {
  log::Level level;
  std::string target;
  std::string message;
  bool operator==(const LoggedLine&) const = default;
};

// Collects the provider layer's lines of the whole process while it lives (instead of writing
// them to the log). One at a time; for tests.
class ScopedLogCapture {
 public:
  ScopedLogCapture();
  ~ScopedLogCapture();
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  std::vector<LoggedLine> lines() const;
  // The lines written under `target`, their messages only.
  std::vector<std::string> messages(std::string_view target) const;
  void clear();
};

}  // namespace zelt::provider
