#include "ai/session/tool_exec/tool_wait.hpp"

#include <pthread.h>

#include <algorithm>

#include <fmt/format.h>

namespace zelt::session {

void name_tool_thread(std::string_view name) {
  constexpr std::size_t kLinuxThreadNameBytes = 15;
  std::size_t cut = std::min(name.size(), kLinuxThreadNameBytes);
  while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  const std::string shortened(name.substr(0, cut));
  pthread_setname_np(pthread_self(), shortened.c_str());
}

std::string elapsed_text(std::uint64_t seconds) {
  if (seconds < 60) return fmt::format("{} 秒", seconds);
  return fmt::format("{} 分 {} 秒", seconds / 60, seconds % 60);
}

std::uint64_t whole_seconds(ToolClock::duration duration) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

}  // namespace zelt::session
