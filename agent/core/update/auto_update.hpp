// The server's auto-update thread: it owns an update controller, checks at the configured
// interval, downloads what it finds when the settings allow it, installs a verified package,
// schedules the restart and then hands the process over to the new version through the server's
// graceful shutdown. It also runs the start-up health check once per process.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "agent/core/update/update_controller.hpp"

namespace zelt::core {

// The waits of the thread; tests shorten them, the program keeps the defaults.
struct AutoUpdateTiming {
  std::chrono::milliseconds first_tick{std::chrono::seconds(180)};
  std::chrono::milliseconds between_ticks{std::chrono::seconds(30)};
  std::chrono::milliseconds before_exit{500};
};

struct AutoUpdateHooks {
  AutoUpdateTiming timing;
  // Sleeps for the duration; false ends the loop (tests). The program's sleeps and gives true.
  std::function<bool(std::chrono::milliseconds)> sleep;
  // Runs once an update has been applied and its restart scheduled. The program's asks the
  // server for its graceful shutdown and the switch to the new version after it.
  std::function<void()> hand_over;
};

// The waits of the program: the defaults, unless `ZELT_AUTO_UPDATE_WAIT_MS` holds a positive whole
// number of milliseconds, which then is both the first wait and the wait between ticks (for
// trying the update road of a whole program without waiting minutes). Any other value is
// logged as WARN and the defaults stay.
AutoUpdateTiming auto_update_timing_from_environment();

// The program's hooks: real sleeps, and the hand-over through `request_switch_after_shutdown`.
AutoUpdateHooks default_auto_update_hooks();

// One pass on the state a tick left: downloads an Available manifest (or dismisses it without
// auto_apply), installs a Ready package (true when it was applied: the caller hands over), resets
// Failed to Idle.
bool act_on_update_state(UpdateController& controller);

// The thread's body: restore, the first wait, then tick and act for as long as `sleep` allows.
void auto_update_loop(std::string version, const AutoUpdateHooks& hooks);

// Starts the detached thread "zelt-agent-auto" (the 15-byte cut of "zelt-agent-auto-update"); a
// thread that cannot start is logged as WARN "auto-update thread failed to start: {}".
void spawn_auto_update_thread(std::string_view version);

// Marks that the process should become the current version once the server has shut down, and
// asks the server to shut down (SIGTERM to this process). Any thread.
void request_switch_after_shutdown();

// True once `request_switch_after_shutdown` was called; the serve command then switches with
// `restart_in_place` instead of ending.
bool switch_after_shutdown_requested();

}  // namespace zelt::core
