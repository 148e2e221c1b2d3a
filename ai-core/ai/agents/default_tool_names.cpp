#include "ai/agents/default_tool_names.hpp"

#include <mutex>

namespace zelt::agents {

namespace {

struct Slot {
  std::mutex mu;
  ToolNamesSource source;  // guarded by mu
};

Slot& slot() {
  static Slot* s = new Slot();
  return *s;
}

}  // namespace

void install_default_tool_names_source(ToolNamesSource source) {
  if (!source) return;
  std::lock_guard lock(slot().mu);
  if (!slot().source) slot().source = std::move(source);
}

std::string default_tool_names_text() {
  ToolNamesSource source;
  {
    std::lock_guard lock(slot().mu);
    source = slot().source;
  }
  // Asked outside the lock: the catalogue may take its own locks.
  return source ? source() : std::string();
}

}  // namespace zelt::agents
