#include "agent/panel/app/startup_hooks.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "agent/core/update/update_controller.hpp"

namespace zelt::panel {

void init_update_controller(core::UpdateController& updates) {
  // The one start-up rule both programs keep: the staged package first, then the check.
  updates.restore_at_start();
}

void report_ui_block(std::string_view report) {
  const std::string line = fmt::format("[ui-block] {}\n", report);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace zelt::panel
