#include "ai/secret_guard/guard_log.hpp"

#include <vector>

#include "log/log.hpp"
#include "log/secret_hooks.hpp"

namespace zelt::secret_guard {
namespace {

struct HeldLine {
  log::Level level;
  std::string target;
  std::string message;
};

thread_local std::vector<HeldLine> t_held;

}  // namespace

void guard_log(log::Level level, std::string_view target, std::string message) {
  if (log::vault_lock_depth() != 0) {
    t_held.push_back({level, std::string(target), std::move(message)});
    return;
  }
  log::write_log_line(level, target, message);
}

void flush_guard_log() {
  if (log::vault_lock_depth() != 0 || t_held.empty()) return;
  auto lines = std::move(t_held);
  t_held.clear();
  for (const auto& line : lines) log::write_log_line(line.level, line.target, line.message);
}

}  // namespace zelt::secret_guard
