// The remote HTTP listener: the agent's second HTTP server, on `remote_port`, for other machines
// and chat platforms. It sets up TLS from two PEM files (falling back to plain HTTP with one
// ERROR line when they do not serve), binds, announces itself with the machine's outward
// address, and serves each connection on a thread of its own through the frame
// (remote_frame.hpp). Logs under "remote.http". Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ai/remote/http/remote_frame.hpp"

namespace zelt::remote_http {

// The most connection threads at once; further connections wait in the listen backlog, since an
// exposed listener must not grow threads without bound.
inline constexpr std::size_t kRemoteConnectionLimit = 64;

struct RemoteListenerOptions {
  std::size_t max_connections = kRemoteConnectionLimit;
  RemoteFrameOptions frame;
  // Told the bound port once the bind succeeded, or 0 when it failed (tests bind port 0).
  std::function<void(std::uint16_t port)> on_bound;
};

// Sets up TLS when both paths are given and non-empty, then starts the listener thread (detached;
// it accepts for the life of the process) and returns without waiting for the bind. False only
// when the thread could not be made.
bool start_remote_webhook_server(const std::string& bind_host, std::uint16_t port,
                                 const std::optional<std::string>& tls_cert_path,
                                 const std::optional<std::string>& tls_key_path, RemoteListenerOptions options = {});

// The address by which this machine reaches the internet (asked of the routing table, nothing is
// sent), without port or brackets; "127.0.0.1" when there is none.
std::string detect_lan_address();

}  // namespace zelt::remote_http
