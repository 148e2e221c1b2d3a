#include "ai/provider/provider_log.hpp"

#include <mutex>
#include <optional>

#include "log/log.hpp"

namespace zelt::provider {

namespace {

std::mutex g_capture_mu;
std::optional<std::vector<LoggedLine>> g_captured;  // guarded by g_capture_mu

}  // namespace

void provider_log(log::Level level, std::string_view target, std::string_view message) {
  {
    std::lock_guard lock(g_capture_mu);
    if (g_captured) {
      g_captured->push_back(LoggedLine{level, std::string(target), std::string(message)});
      return;
    }
  }
  log::write_log_line(level, target, message);
}

ScopedLogCapture::ScopedLogCapture() {
  std::lock_guard lock(g_capture_mu);
  g_captured.emplace();
}

ScopedLogCapture::~ScopedLogCapture() {
  std::lock_guard lock(g_capture_mu);
  g_captured.reset();
}

std::vector<LoggedLine> ScopedLogCapture::lines() const {
  std::lock_guard lock(g_capture_mu);
  return g_captured ? *g_captured : std::vector<LoggedLine>{};
}

std::vector<std::string> ScopedLogCapture::messages(std::string_view target) const {
  std::vector<std::string> out;
  for (const auto& line : lines())
    if (line.target == target) out.push_back(line.message);
  return out;
}

void ScopedLogCapture::clear() {
  std::lock_guard lock(g_capture_mu);
  if (g_captured) g_captured->clear();
}

}  // namespace zelt::provider
