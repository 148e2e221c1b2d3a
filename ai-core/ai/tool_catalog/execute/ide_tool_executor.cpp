#include "ai/tool_catalog/execute/ide_tool_executor.hpp"

#include <mutex>
#include <shared_mutex>
#include <utility>

#include "ai/tool_catalog/registry/tool_classes.hpp"

namespace zelt::tools {
namespace {

struct Slot {
  std::shared_mutex mu;
  std::shared_ptr<IdeToolExecutor> executor;  // guarded by mu
};

Slot& slot() {
  // Never destroyed, like every process-wide object a detached tool thread may reach at exit.
  static auto* s = new Slot;
  return *s;
}

thread_local IdeRouteHandle t_ide_route;

}  // namespace

IdeRouteHandle enter_ide_route(IdeRouteHandle route) { return std::exchange(t_ide_route, std::move(route)); }

const IdeRouteHandle& current_ide_route() { return t_ide_route; }

void register_ide_tool_executor(std::shared_ptr<IdeToolExecutor> executor) {
  std::shared_ptr<IdeToolExecutor> previous;
  {
    std::unique_lock lock(slot().mu);
    previous = std::exchange(slot().executor, std::move(executor));
  }
  // The earlier executor is released outside the lock: its destructor may close a connection.
}

void clear_ide_tool_executor() { register_ide_tool_executor(nullptr); }

bool has_ide_tool_executor() {
  std::shared_lock lock(slot().mu);
  return slot().executor != nullptr;
}

IdeToolOutcome run_via_ide_tool_executor(std::string_view tool_name, const nlohmann::json& arguments) {
  if (tool_risk_level(tool_name) != 1) return IdeToolOutcome::not_handled();
  std::shared_lock lock(slot().mu);
  if (!slot().executor) return IdeToolOutcome::not_handled();
  return slot().executor->invoke(tool_name, arguments);
}

}  // namespace zelt::tools
