#include "ai/secret_guard/guard_log.hpp"

#include <memory>
#include <thread>
#include <vector>

#include "base/channel.hpp"
#include "base/thread_name.hpp"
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
thread_local int t_hook_depth = 0;

// The writer of lines logged from inside the log's masking. Started on first use and never
// stopped: threads may log until the process exits.
base::Channel<HeldLine>& deferred_lines() {
  static base::Channel<HeldLine>* channel = [] {
    auto* c = new base::Channel<HeldLine>();
    std::thread([c] {
      base::name_this_thread("sg-log-writer");
      while (auto line = c->receive()) log::write_log_line(line->level, line->target, line->message);
    }).detach();
    return c;
  }();
  return *channel;
}

void emit(HeldLine line) {
  if (t_hook_depth > 0) {
    deferred_lines().send(std::move(line));
  } else {
    log::write_log_line(line.level, line.target, line.message);
  }
}

}  // namespace

void guard_log(log::Level level, std::string_view target, std::string message) {
  HeldLine line{level, std::string(target), std::move(message)};
  if (log::vault_lock_depth() != 0) {
    t_held.push_back(std::move(line));
    return;
  }
  emit(std::move(line));
}

void flush_guard_log() {
  if (log::vault_lock_depth() != 0 || t_held.empty()) return;
  auto lines = std::move(t_held);
  t_held.clear();
  for (auto& line : lines) emit(std::move(line));
}

LogHookScope::LogHookScope() { ++t_hook_depth; }
LogHookScope::~LogHookScope() { --t_hook_depth; }

}  // namespace zelt::secret_guard
