// The desktop remote mode: while this process hosts the desktop's remote chat channels, its
// runtime's flag is on and the heartbeat file `ai/desktop_remote.heartbeat` holds a fresh Unix
// time, so other agent processes leave Telegram polling to it. Switching the mode on starts, once
// per runtime, the desktop pump (which calls the registered callback while chat messages wait in
// the inbound queue) and the heartbeat writer. Any thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "ai/session/remote_runtime.hpp"
#include "base/time.hpp"

namespace zelt::remote_http {

inline constexpr std::chrono::seconds kDesktopHeartbeatEvery{5};
inline constexpr std::chrono::seconds kDesktopHeartbeatIdlePause{2};
inline constexpr std::chrono::milliseconds kDesktopPumpIdlePause{500};
inline constexpr std::chrono::milliseconds kDesktopPumpBusyPause{150};

// Stores `active` as the runtime's mode. Switching on also starts each of the two threads the
// first time (an atomic exchange per thread, so concurrent calls start each once) and writes the
// heartbeat at once; switching off only stops the heartbeat's rewriting. Never fails: a thread
// that cannot be started is logged at ERROR and left for the next switch-on.
void set_desktop_remote_active(const std::shared_ptr<session::RemoteRuntime>& runtime, bool active);

// Writes the time of `clock` into the heartbeat file as decimal seconds (replacing it, creating
// the `ai` folder; a failure is ignored).
void touch_desktop_remote_heartbeat(const base::WallClock& clock = base::system_wall_clock());

// How the two threads wait; the real one sleeps. It answers false to end the loop (tests only).
using DesktopPause = std::function<bool(std::chrono::milliseconds)>;

// The heartbeat writer: while the runtime's mode is on, writes the heartbeat and pauses 5 s;
// otherwise pauses 2 s. Runs until `pause` answers false (the program's never does).
void run_desktop_remote_heartbeat(std::shared_ptr<session::RemoteRuntime> runtime, const base::WallClock& clock,
                                  const DesktopPause& pause);
// The pump: with the inbound queue empty it pauses 500 ms; otherwise it calls the runtime's
// registered callback (under the slot's lock, when there is one) and pauses 150 ms.
void run_desktop_remote_pump(std::shared_ptr<session::RemoteRuntime> runtime, const DesktopPause& pause);

}  // namespace zelt::remote_http
