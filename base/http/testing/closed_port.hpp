// Test helpers: a loopback port that nothing listens on, for a connection that must be refused
// (its socket stays bound, never listening, for the rest of the process, so no test running beside
// this one can take the port in between), and a free one for a server the test starts. Tests only.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace zelt::http::testing {

// A socket bound to a loopback port of the kernel's choice (never listening), and that port.
inline std::uint16_t bind_loopback_port(int& fd) {
  fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  return ntohs(a.sin_port);
}

inline std::uint16_t closed_loopback_port() {
  int fd = -1;
  return bind_loopback_port(fd);
}

// A loopback port nothing listens on right now (the kernel's choice for port 0, released again),
// for a server the test starts as a separate program.
inline std::uint16_t free_loopback_port() {
  int fd = -1;
  const std::uint16_t port = bind_loopback_port(fd);
  ::close(fd);
  return port;
}

}  // namespace zelt::http::testing
