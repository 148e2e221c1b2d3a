#include "ai/session/slash_line_hooks.hpp"

#include <mutex>

namespace zelt::session {

namespace {
struct Slot {
  std::mutex mu;
  std::shared_ptr<const SlashLineHooks> hooks = std::make_shared<SlashLineHooks>();  // guarded by mu
};
Slot& slot() {
  static Slot s;
  return s;
}
}  // namespace

void install_slash_line_hooks(SlashLineHooks hooks) {
  auto next = std::make_shared<const SlashLineHooks>(std::move(hooks));
  std::lock_guard lock(slot().mu);
  slot().hooks = std::move(next);
}

std::shared_ptr<const SlashLineHooks> slash_line_hooks() {
  std::lock_guard lock(slot().mu);
  return slot().hooks;
}

}  // namespace zelt::session
