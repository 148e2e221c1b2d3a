// What the session gives the tool routes while the driver thread waits on tool threads: the
// turn's cancel flag, the status line sink, the watchdog slot with its prompt sink, a callback per
// wait round and the clock; plus the bundle a worker installs before it runs a call (the call
// context, the session thread's tenant, the turn context). Shared by the read and write routes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ai/session/pending_confirm.hpp"
#include "ai/tasks/task_ledger.hpp"
#include "ai/tool_catalog/execute/ide_tool_executor.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"
#include "ai/tool_catalog/registry/tenant_seam.hpp"
#include "ai/tool_catalog/registry/turn_context.hpp"
#include "base/cancel_flag.hpp"
#include "task-governor/governor.hpp"

namespace zelt::session {

using ToolClock = std::chrono::steady_clock;

// Waits never last longer than this between two checks of answers, cancellation and deadlines.
inline constexpr std::chrono::milliseconds kToolWaitStep{250};

struct ToolWaitHooks {
  // The turn's cancel flag; a stop sets it. May be empty.
  base::CancelFlag cancel;
  // Status lines for the user. Called from the driver thread and from the soft write watchdog's
  // thread, so it must be safe on any thread. May be empty.
  std::function<void(std::string)> status;
  // The session's watchdog slot and the sink that shows a question to the user; the sink gets a
  // record with the question's id and an empty prompt to retract it. Questions are asked only
  // when both are present.
  std::shared_ptr<PendingConfirmSlot> watchdog_slot;
  std::function<void(const PendingConfirm&)> prompt_sink;
  // Called once per wait round on the driver thread (the session polls its commands here).
  std::function<void()> per_round;
  // The clock of the deadlines; the steady clock when empty.
  std::function<ToolClock::time_point()> now;

  ToolClock::time_point time() const { return now ? now() : ToolClock::now(); }
  bool can_ask() const { return watchdog_slot && prompt_sink; }
};

// What a worker installs before it runs a call. Copied into every worker; owns what it holds.
struct ToolCallBundle {
  tools::ToolContext context;
  std::optional<tools::TenantContext> tenant;
  tools::TurnContextHandle turn_context;
  // The session thread's IDE route: the session's IDE calls go to its own IDE from any worker.
  tools::IdeRouteHandle ide_route;
  // The session thread's background mark (a task run's session): a worker's model calls and
  // workspace waits then count as background work too.
  bool background = false;
  // The session thread's task ledger (a task run's session): a worker's side-effect calls are
  // journalled in the run's ledger.
  tasks::LedgerRef task_ledger;
};

// The bundle's tenant, turn context, IDE route, background mark and task ledger installed on the
// calling thread for the guard's lifetime.
class ScopedCallBundle {
 public:
  explicit ScopedCallBundle(const ToolCallBundle& bundle)
      : background_(bundle.background),
        tenant_(bundle.tenant),
        turn_(bundle.turn_context),
        ide_route_(bundle.ide_route),
        ledger_(bundle.task_ledger) {}

 private:
  governor::BackgroundMarkScope background_;
  tools::ScopedTenantContext tenant_;
  tools::ScopedTurnContext turn_;
  tools::ScopedIdeRoute ide_route_;
  tasks::ScopedCurrentLedger ledger_;
};

// "{s} 秒" below a minute, else "{m} 分 {s} 秒".
std::string elapsed_text(std::uint64_t seconds);

// Whole seconds of a duration, never negative.
std::uint64_t whole_seconds(ToolClock::duration duration);

}  // namespace zelt::session
