#include "ai/session/tool_exec/tool_wait.hpp"

#include <fmt/format.h>

namespace zelt::session {

std::string elapsed_text(std::uint64_t seconds) {
  if (seconds < 60) return fmt::format("{} 秒", seconds);
  return fmt::format("{} 分 {} 秒", seconds / 60, seconds % 60);
}

std::uint64_t whole_seconds(ToolClock::duration duration) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

}  // namespace zelt::session
