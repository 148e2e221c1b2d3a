// The process table of the system, as the agent needs it to find and end its own servers: a
// process's program name, the processes that listen on a TCP port, and ending a process. On
// Linux these come from /proc and signals. Any thread; nothing is cached.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelt::platform {

// The program name of process `pid` (/proc/<pid>/comm, without its line feed; a trailing ".exe"
// dropped), or nothing when there is no such process or it cannot be read.
std::optional<std::string> process_name(std::uint32_t pid);

// True when process `pid` runs the agent program (its name begins with "zelt-agent"), so a pid
// that a restarted machine gave to another program is not taken for one of the agent's own.
bool pid_is_agent(std::uint32_t pid);

// The processes of this user that hold a TCP socket listening on `port` (IPv4 or IPv6, any
// address), ascending and without duplicates. The port matches exactly. Empty when none or when
// /proc cannot be read.
std::vector<std::uint32_t> listening_pids(std::uint16_t port);

// What ending a process came to.
enum class EndOutcome { Ended, NotFound, NotPermitted };

// Sends SIGTERM, waits up to `grace` for the process to go, then sends SIGKILL and waits a
// little more. Ended once it is gone (or a zombie), NotFound when there was no such process,
// NotPermitted when it belongs to someone else.
EndOutcome end_process(std::uint32_t pid, std::chrono::milliseconds grace = std::chrono::seconds(3));

}  // namespace zelt::platform
