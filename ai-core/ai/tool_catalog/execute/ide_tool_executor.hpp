// The process-wide slot in which the IDE bridge registers its tool executor while an IDE is
// connected, and the offer of one call to it. Empty at start; while it is empty every call goes
// to the agent's own tool bodies.
//
// Thread-safety: any thread. `invoke` runs under the slot's read lock, so registering or clearing
// waits until every IDE call in progress has returned; no other lock is held across it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelt::tools {

// The IDE's answer to one call.
struct IdeToolOutcome {
  enum class Kind {
    // The IDE ran the tool; `text` is its output.
    Output,
    // The IDE ran the tool and reported an error `text`.
    Failure,
    // The IDE does not take this call.
    NotHandled,
  };
  Kind kind = Kind::NotHandled;
  std::string text;

  static IdeToolOutcome output(std::string text) { return {Kind::Output, std::move(text)}; }
  static IdeToolOutcome failure(std::string text) { return {Kind::Failure, std::move(text)}; }
  static IdeToolOutcome not_handled() { return {Kind::NotHandled, {}}; }
  bool operator==(const IdeToolOutcome&) const = default;
};

// Implemented by the IDE bridge. `invoke` may be called from several threads at once.
class IdeToolExecutor {
 public:
  virtual ~IdeToolExecutor() = default;
  virtual IdeToolOutcome invoke(std::string_view tool_name, const nlohmann::json& arguments) = 0;
};

// The IDE connection that one session's tool calls go to (the IDE bridge derives from it). This
// layer only carries it: the session's thread holds it in its slot, and the threads that run that
// session's tools install the same one (ToolCallBundle), so an executor can tell that session's
// calls from the calls of every other session, which have no route and stay local.
class IdeRoute {
 public:
  virtual ~IdeRoute() = default;
};
using IdeRouteHandle = std::shared_ptr<IdeRoute>;

// Makes `route` (may be empty) the calling thread's route and returns the one it replaces. Each
// thread has its own slot, empty when the thread starts; no lock.
IdeRouteHandle enter_ide_route(IdeRouteHandle route);

// The calling thread's route; empty when it has none.
const IdeRouteHandle& current_ide_route();

// Installs a route for the guard's lifetime and puts the previous one back on every way out.
class ScopedIdeRoute {
 public:
  explicit ScopedIdeRoute(IdeRouteHandle route) : previous_(enter_ide_route(std::move(route))) {}
  ~ScopedIdeRoute() { enter_ide_route(std::move(previous_)); }
  ScopedIdeRoute(const ScopedIdeRoute&) = delete;
  ScopedIdeRoute& operator=(const ScopedIdeRoute&) = delete;

 private:
  IdeRouteHandle previous_;
};

// Stores `executor` and releases the one held before (write lock).
void register_ide_tool_executor(std::shared_ptr<IdeToolExecutor> executor);

// Empties the slot (write lock).
void clear_ide_tool_executor();

// True while the slot holds an executor (read lock).
bool has_ide_tool_executor();

// NotHandled for a tool whose risk class (tool_risk_level) is not 1, without touching the slot;
// NotHandled with an empty slot; otherwise the executor's answer, asked under the read lock.
// Callers pass the canonical (or dispatch) name.
IdeToolOutcome run_via_ide_tool_executor(std::string_view tool_name, const nlohmann::json& arguments);

}  // namespace zelt::tools
