// One panel per machine: the panel holds a TCP listener on 127.0.0.1:19878, so a second panel's
// bind fails and it exits. The same socket is the control port: a local program sends the line
// "quit <token>" (token of `panel.ipc.token`, letters compared without case) and the running
// panel exits. The panel never answers. The listener and its connection threads share only the
// quit flag with the GUI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace zelt::panel {

inline constexpr std::uint16_t kSingleInstancePort = 19878;
inline constexpr std::chrono::seconds kControlReadTimeout{5};
// The longest line evaluated, its line feed included.
inline constexpr std::size_t kControlLineLimit = 1024;

// Binds 127.0.0.1:`port` and starts the detached listener thread ("panel-single-instance", cut to
// the system's 15 bytes). False, after writing the reason to standard error, when the port is in
// use ("Zelt Agent Panel 已在运行（单实例端口 {port}）。") or cannot be bound for another reason.
// `read_timeout` bounds each connection's wait for a line (a parameter for tests).
bool claim_single_instance(std::uint16_t port = kSingleInstancePort,
                           std::chrono::milliseconds read_timeout = kControlReadTimeout);

// True when the line (its line feed and surrounding white space ignored) is "quit " followed by
// `token`, ASCII letters compared without case.
bool is_quit_line(std::string_view line, std::string_view token);

// Reads lines from the connected socket `fd` until it ends, fails, times out, sends invalid UTF-8
// or a line over the limit; sets the quit flag on a matching line; closes `fd`.
void handle_panel_ipc_connection(int fd, std::chrono::milliseconds read_timeout);

// Takes the quit flag (exchanged to false); the GUI thread calls it once a frame.
bool take_quit_request();

}  // namespace zelt::panel
