// The desktop host heartbeat: while a desktop session of this process hosts the remote channels,
// the file `ai/desktop_remote.heartbeat` in the data directory holds a fresh Unix time (whole
// seconds, decimal, nothing else), so other processes can tell the host is alive.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <stop_token>

#include "base/time.hpp"

namespace zelt::server {

// Writes the time of `clock` into the heartbeat file (replacing it; a failure is ignored).
void touch_desktop_remote_heartbeat(const base::WallClock& clock = base::system_wall_clock());

// How the loop waits; the real one sleeps. It returns early when `stop` is requested.
using HeartbeatPause = std::function<void(std::chrono::milliseconds, std::stop_token)>;

// The loop of the heartbeat thread: while `desktop_host` is on, touches the file and pauses 5 s;
// while it is off, pauses 2 s without touching it. Runs until `stop` is requested (the program's
// thread never asks it to).
void desktop_host_heartbeat_loop(const std::atomic<bool>& desktop_host, std::stop_token stop,
                                 const base::WallClock& clock, const HeartbeatPause& pause);

}  // namespace zelt::server
